import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { touching } from "@/api/changes";
import { connectionPath, type QueryOpts } from "@/api/query";
import { connectionKeys } from "@/api/queryKeys";
import type { ServerDTO } from "@/api/types";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import type { Accountz, Gatewayz, Leafz, RaftMember, Server, Varz } from "./types";
import { retryUnlessFinal } from "@/api/retry";

const serverPath = (connectionID: string, serverID: string) => `${connectionPath(connectionID)}/servers/${encode(serverID)}`;

export const serverKeys = {
  all: (connectionID: string) => ["connections", connectionID, "servers"] as const,
  list: (connectionID: string, disableCache: boolean) => connectionKeys.servers(connectionID, { disableCache }),
  report: (connectionID: string, serverID: string, report: string) =>
    ["connections", connectionID, "servers", serverID, report] as const,
  raft: (connectionID: string) => ["connections", connectionID, "jetstream-raft-info"] as const,
};

// Server queries run only with the connection's system-account side.
function useSysReady(connectionID: string | undefined): boolean {
  const sys = useAtomValue(sysConnectionConfiguredAtom);
  return !!connectionID && sys === true;
}

export function useServers(connectionID: string, opts: { disableCache?: boolean; fuzzyMatch?: boolean } = {}) {
  const disableCache = opts.disableCache ?? true;
  const query = new URLSearchParams({ disableCache: String(disableCache), fuzzyMatch: String(opts.fuzzyMatch ?? false) });
  return useQuery({
    queryKey: serverKeys.list(connectionID, disableCache),
    queryFn: () => api.get<Server[]>(`${connectionPath(connectionID)}/servers?${query}`),
    enabled: useSysReady(connectionID),
  });
}

// The connection's servers for form suggestions: only with a system-account side,
// fresh for 5 minutes, not retried.
export function useServerList(connectionID: string | undefined, opts: QueryOpts<ServerDTO[]> = {}) {
  const ready = useSysReady(connectionID);
  return useQuery({
    queryKey: connectionKeys.servers(connectionID ?? "", { disableCache: false }),
    queryFn: async ({ signal }) => (await api.get<ServerDTO[]>(`${connectionPath(connectionID!)}/servers`, signal)) ?? [],
    staleTime: 5 * 60_000,
    retry: false,
    ...opts,
    enabled: ready && (opts.enabled ?? true),
  });
}

function useReport<T>(connectionID: string, serverID: string, report: string, retry: number) {
  return useQuery({
    queryKey: serverKeys.report(connectionID, serverID, report),
    queryFn: () => api.get<T>(`${serverPath(connectionID, serverID)}/${report}`),
    enabled: useSysReady(connectionID) && !!serverID,
    retry: retryUnlessFinal(retry),
    retryDelay: 0,
  });
}

export const useVarz = (connectionID: string, serverID: string) => useReport<Varz>(connectionID, serverID, "varz", 1);
export const useAccountz = (connectionID: string, serverID: string) => useReport<Accountz>(connectionID, serverID, "accountz", 1);
export const useLeafz = (connectionID: string, serverID: string) => useReport<Leafz>(connectionID, serverID, "leafz", 1);
export const useGatewayz = (connectionID: string, serverID: string) => useReport<Gatewayz>(connectionID, serverID, "gatewayz", 2);

export function useRaftInfo(connectionID: string, enabled: boolean) {
  return useQuery({
    queryKey: serverKeys.raft(connectionID),
    queryFn: () => api.get<RaftMember[]>(`${connectionPath(connectionID)}/jetstream-raft-info`),
    enabled: useSysReady(connectionID) && enabled,
    retry: retryUnlessFinal(1),
    retryDelay: 0,
  });
}

// Asks a server to reload its configuration; its streams may change with it.
export function useReloadServer(connectionID: string) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (serverID: string) => api.put<string>(`${serverPath(connectionID, serverID)}/reload`),
    onSuccess: () => client.invalidateQueries({ queryKey: [connectionID, "streams"] }),
    meta: touching(connectionID, () => [{ queryKey: [connectionID, "streams"] }]),
  });
}

export const statsWatchPath = (connectionID: string, activityId: string, tabId: string) =>
  `${connectionPath(connectionID)}/servers/stats/watch?${new URLSearchParams({ activityId, tabId })}`;

export const stopStatsWatch = (connectionID: string, activityId: string) =>
  api.put(`${connectionPath(connectionID)}/servers/stats/watch/${encode(activityId)}/stop`);

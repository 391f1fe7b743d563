import { useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import { api } from "../api";
import { connectionKeys } from "../queryKeys";
import type { ServerDTO } from "../types";
import { connectionPath, type QueryOpts } from "./query";

// The connection's servers for form suggestions: only with a system-account side,
// fresh for 5 minutes, not retried.
export function useServerList(id: string | undefined, opts: QueryOpts<ServerDTO[]> = {}) {
  const sys = useAtomValue(sysConnectionConfiguredAtom) === true;
  return useQuery({
    queryKey: connectionKeys.servers(id ?? "", { disableCache: false }),
    queryFn: async ({ signal }) => (await api.get<ServerDTO[]>(`${connectionPath(id!)}/servers`, signal)) ?? [],
    staleTime: 5 * 60_000,
    retry: false,
    ...opts,
    enabled: !!id && sys && (opts.enabled ?? true),
  });
}

// Server tags as suggestions: string tags as they are, map tags as "key:value", sorted.
export function serverTags(servers: ServerDTO[]): string[] {
  const tags = new Set<string>();
  for (const s of servers) {
    for (const t of s.info?.tags ?? []) {
      if (typeof t === "string") tags.add(t);
      else for (const [k, v] of Object.entries(t)) tags.add(`${k}:${v}`);
    }
  }
  return [...tags].sort();
}

export function clusterNames(servers: ServerDTO[]): string[] {
  return [...new Set(servers.map((s) => s.info?.cluster).filter((c): c is string => !!c))].sort();
}

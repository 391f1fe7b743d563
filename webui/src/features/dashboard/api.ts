import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { connectionKeys } from "@/api/queryKeys";
import type { ServerDTO } from "@/api/types";
import { sysConnectionConfiguredAtom } from "@/state/atoms";

// The servers of the connection, fresh from the backend, only with a system-account side.
export function useDashboardServers(id: string) {
  const sys = useAtomValue(sysConnectionConfiguredAtom) === true;
  return useQuery({
    queryKey: connectionKeys.servers(id, { disableCache: true }),
    queryFn: async ({ signal }) =>
      (await api.get<ServerDTO[]>(`/api/connections/${encode(id)}/servers?disableCache=true&fuzzyMatch=false`, signal)) ?? [],
    enabled: sys,
    placeholderData: keepPreviousData,
    retry: false,
  });
}

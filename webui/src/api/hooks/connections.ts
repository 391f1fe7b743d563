import { keepPreviousData, useQuery } from "@tanstack/react-query";
import type { ConnectionDTO } from "@/features/connections/types";
import { api } from "../api";
import { queryKeys } from "../queryKeys";
import { connectionPath, type QueryOpts } from "./query";

export function useConnectionList(opts: QueryOpts<ConnectionDTO[]> = {}) {
  return useQuery({
    queryKey: queryKeys.connections(),
    queryFn: async ({ signal }) => (await api.get<ConnectionDTO[]>("/api/connections", signal)) ?? [],
    placeholderData: keepPreviousData,
    ...opts,
  });
}

// One connection; `poll` asks for a fresh copy every 3 s.
export function useConnection(id: string | undefined, { poll = false } = {}, opts: QueryOpts<ConnectionDTO> = {}) {
  return useQuery({
    queryKey: queryKeys.connection(id ?? ""),
    queryFn: ({ signal }) => api.get<ConnectionDTO>(connectionPath(id!), signal),
    refetchInterval: poll ? 3000 : false,
    ...opts,
    enabled: !!id && (opts.enabled ?? true),
  });
}

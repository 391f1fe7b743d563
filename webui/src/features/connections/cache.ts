import type { QueryClient } from "@tanstack/react-query";
import { queryKeys } from "@/api/queryKeys";
import type { ConnectionDTO } from "./types";

export function getConnectionsFromCache(qc: QueryClient): ConnectionDTO[] {
  return qc.getQueryData<ConnectionDTO[]>(queryKeys.connections()) ?? [];
}

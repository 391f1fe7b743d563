import { useQuery, type QueryClient } from "@tanstack/react-query";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { queryKeys } from "@/api/queryKeys";
import type { ConnectionDTO, NatsContextDTO } from "./types";

// The stored connections; `fresh`: fetched again when the caller mounts,
// whatever is cached (a list shown beside a form that edits one of them).
export function useConnections({ fresh = false }: { fresh?: boolean } = {}) {
  return useQuery({
    queryKey: queryKeys.connections(),
    queryFn: async () => (await api.get<ConnectionDTO[]>("/api/connections")) ?? [],
    ...(fresh && { refetchOnMount: "always" as const }),
  });
}

// The connection list as last fetched, without asking the backend.
export function cachedConnections(qc: QueryClient): ConnectionDTO[] {
  return qc.getQueryData<ConnectionDTO[]>(queryKeys.connections()) ?? [];
}

// The stored connection as the backend holds it now, past the cache (a form
// keyed by the cached answer's time must not start again from this read).
export const readConnection = (id: string, signal?: AbortSignal) => api.get<ConnectionDTO>(`/api/connections/${encode(id)}`, signal);

// A stored connection as the backend holds it when the caller mounts: a cached
// answer is fetched again, for the form that edits it must not start from it.
export function useConnectionDetails(id: string) {
  return useQuery({
    queryKey: queryKeys.connectionDetails(id),
    staleTime: Infinity,
    refetchOnMount: "always",
    queryFn: ({ signal }) => readConnection(id, signal),
  });
}

export function useDiscoveredContexts(enabled: boolean) {
  return useQuery({
    queryKey: queryKeys.discoveredContexts(),
    enabled,
    queryFn: async () => (await api.get<NatsContextDTO[]>("/api/discovered-contexts")) ?? [],
  });
}

export interface ContextFileCheck {
  valid: boolean;
  error?: string;
}

export const validateContextFile = (filePath: string) => api.put<ContextFileCheck>("/api/validate-context-file", { file_path: filePath });

export async function connectConnection(id: string) {
  await api.put(`/api/connections/${encode(id)}/connect`);
}

export async function disconnectConnection(id: string) {
  await api.put(`/api/connections/${encode(id)}/disconnect`);
}

export const createConnection = (body: unknown) => api.post<ConnectionDTO>("/api/connections", body);

export async function updateConnection(id: string, body: unknown) {
  await api.put(`/api/connections/${encode(id)}`, body);
}

export async function deleteConnection(id: string) {
  await api.delete(`/api/connections/${encode(id)}`);
}

export async function readOpenInSetting(): Promise<string> {
  try {
    const value = await api.get<string>("/api/ui-settings/global/windowOpenConnectionIn");
    return typeof value === "string" ? value : "ask";
  } catch {
    return "ask";
  }
}

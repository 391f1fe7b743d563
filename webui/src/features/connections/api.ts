import { useQuery } from "@tanstack/react-query";
import { apiClient, encode } from "@/api/apiClient";
import type { ConnectionDTO, NatsContextDTO } from "./types";

export const connectionsKey = ["connections"] as const;

export function useConnections() {
  return useQuery({
    queryKey: connectionsKey,
    queryFn: async () => (await (await apiClient()).get<ConnectionDTO[]>("/api/connections")).data ?? [],
  });
}

export function useConnectionDetails(id: string | undefined) {
  return useQuery({
    queryKey: ["connections", id, "details"],
    enabled: !!id,
    staleTime: Infinity,
    refetchOnMount: false,
    queryFn: async () => (await (await apiClient()).get<ConnectionDTO>(`/api/connections/${encode(id!)}`)).data,
  });
}

export function useDiscoveredContexts(enabled: boolean) {
  return useQuery({
    queryKey: ["contexts"],
    enabled,
    queryFn: async () => (await (await apiClient()).get<NatsContextDTO[]>("/api/discovered-contexts")).data ?? [],
  });
}

export async function validateContextFile(filePath: string): Promise<{ valid: boolean; error?: string }> {
  const res = await (await apiClient()).put<{ valid: boolean; error?: string }>("/api/validate-context-file", { file_path: filePath });
  return res.data;
}

export async function connectConnection(id: string) {
  await (await apiClient()).put(`/api/connections/${encode(id)}/connect`);
}

export async function disconnectConnection(id: string) {
  await (await apiClient()).put(`/api/connections/${encode(id)}/disconnect`);
}

export async function createConnection(body: unknown) {
  return (await (await apiClient()).post<ConnectionDTO>("/api/connections", body)).data;
}

export async function updateConnection(id: string, body: unknown) {
  await (await apiClient()).put(`/api/connections/${encode(id)}`, body);
}

export async function deleteConnection(id: string) {
  await (await apiClient()).delete(`/api/connections/${encode(id)}`);
}

import { apiClient, type RequestOptions } from "./apiClient";

// The requests every feature makes: each resolves to the answer body. Features
// call these instead of reaching for the client.
export const api = {
  get: async <T = unknown>(path: string, signal?: AbortSignal) => (await (await apiClient()).get<T>(path, signal)).data,
  put: async <T = unknown>(path: string, body?: unknown, options?: RequestOptions) => (await (await apiClient()).put<T>(path, body, options)).data,
  post: async <T = unknown>(path: string, body?: unknown) => (await (await apiClient()).post<T>(path, body)).data,
  delete: async <T = unknown>(path: string) => (await (await apiClient()).delete<T>(path)).data,
};

// The WebSocket address of a route, with the API token.
export async function socketUrl(path: string): Promise<string> {
  return (await apiClient()).wsUrl(path);
}

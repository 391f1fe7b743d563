import { useQuery } from "@tanstack/react-query";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { connectionKeys, type ListParams } from "@/api/queryKeys";
import type { Page } from "@/api/types";
import { connectionPath, queryString, type QueryOpts } from "@/api/query";

export function useServiceNames(id: string | undefined, params: ListParams = {}, opts: QueryOpts<Page<string>> = {}) {
  return useQuery({
    queryKey: connectionKeys.serviceNameList(id ?? "", { search: params.search ?? "", disableCache: params.disableCache ?? false, limit: params.limit }),
    queryFn: ({ signal }) => api.get<Page<string>>(`${connectionPath(id!)}/microservice_names${queryString({ ...params })}`, signal),
    ...opts,
    enabled: !!id && (opts.enabled ?? true),
  });
}

export function useServiceStats<T = unknown>(id: string | undefined, name: string, opts: QueryOpts<T> = {}) {
  return useQuery({
    queryKey: connectionKeys.serviceStats(id ?? "", name),
    queryFn: ({ signal }) => api.get<T>(`${connectionPath(id!)}/microservices/${encode(name)}/stats`, signal),
    ...opts,
    enabled: !!id && !!name && (opts.enabled ?? true),
  });
}

export function useServiceInstance<T = unknown>(id: string | undefined, name: string, instance: string, opts: QueryOpts<T> = {}) {
  return useQuery({
    queryKey: connectionKeys.serviceInstance(id ?? "", name, instance),
    queryFn: ({ signal }) => api.get<T>(`${connectionPath(id!)}/microservices/${encode(name)}/stats/${encode(instance)}`, signal),
    ...opts,
    enabled: !!id && !!name && !!instance && (opts.enabled ?? true),
  });
}

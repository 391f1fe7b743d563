import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { touching } from "@/api/changes";
import { streamKeys } from "@/api/queryKeys";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { streamPath } from "../../api";
import type { Filters } from "../filters";
import type { FilterSetDTO, FilterSetScope } from "./model";

// The filter sets offered on a stream's message page.
export function useFilterSetList(id: string, stream: string) {
  const js = useAtomValue(jetStreamEnabledAtom);
  return useQuery({
    queryKey: streamKeys.filterSets(id, stream),
    queryFn: async ({ signal }) => (await api.get<FilterSetDTO[]>(`${streamPath(id, stream)}/filter-sets`, signal)) ?? [],
    refetchInterval: 15_000,
    refetchOnWindowFocus: true,
    refetchOnMount: true,
    enabled: !!id && !!stream && js === true,
  });
}

export interface FilterSetBody {
  name: string;
  scope: FilterSetScope;
  filters: Filters;
  connection_id?: string;
  stream_name?: string;
}

// Creating, changing and deleting sets; each refetches the list and resolves to the stored set.
export function useFilterSetMutations(id: string, stream: string) {
  const qc = useQueryClient();
  const path = `${streamPath(id, stream)}/filter-sets`;
  const refetch = () => qc.invalidateQueries({ queryKey: streamKeys.filterSets(id, stream) });
  const meta = touching(id, () => [{ queryKey: streamKeys.filterSets(id, stream) }]);
  return {
    create: useMutation({ mutationFn: (body: FilterSetBody) => api.post<FilterSetDTO>(path, body), onSuccess: refetch, meta }),
    update: useMutation({
      mutationFn: ({ setId, body }: { setId: string; body: FilterSetBody }) => api.put<FilterSetDTO>(`${path}/${encode(setId)}`, body),
      onSuccess: refetch,
      meta,
    }),
    remove: useMutation({ mutationFn: (setId: string) => api.delete(`${path}/${encode(setId)}`), onSuccess: refetch, meta }),
  };
}

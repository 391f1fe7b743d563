import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { api } from "@/api/api";
import { encode, errorMessage } from "@/api/apiClient";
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

// What a change of a set sends: the user's change on top of the set as stored.
export type FilterSetChange = (current: FilterSetDTO) => FilterSetBody;

// The stored fields of a set, as a change sends them back.
export const bodyOf = (set: FilterSetDTO): FilterSetBody => ({
  name: set.name,
  scope: set.scope,
  filters: set.filters ?? {},
  connection_id: set.connection_id,
  stream_name: set.stream_name,
});

// A set that left the stream's list since the page read it.
class FilterSetGone extends Error {
  constructor() {
    super("This filter set no longer exists.");
    this.name = "FilterSetGone";
  }
}

// Why a change of a set failed: the backend's reason, else `fallback`.
export const filterSetFailure = (error: unknown, fallback: string) => (error instanceof FilterSetGone ? error.message : errorMessage(error, fallback));

// Creating, changing and deleting sets; each refetches the list and resolves to
// the stored set. A change reads the set just before it writes it: the list the
// page shows may be older than another window's change.
export function useFilterSetMutations(id: string, stream: string) {
  const qc = useQueryClient();
  const path = `${streamPath(id, stream)}/filter-sets`;
  const refetch = () => qc.invalidateQueries({ queryKey: streamKeys.filterSets(id, stream) });
  const meta = touching(id, () => [{ queryKey: streamKeys.filterSets(id, stream) }]);
  const storedSet = async (setId: string) => {
    const set = ((await api.get<FilterSetDTO[]>(path)) ?? []).find((s) => s.id === setId);
    if (!set) throw new FilterSetGone();
    return set;
  };
  return {
    create: useMutation({ mutationFn: (body: FilterSetBody) => api.post<FilterSetDTO>(path, body), onSuccess: refetch, meta }),
    update: useMutation({
      mutationFn: async ({ setId, change }: { setId: string; change: FilterSetChange }) =>
        api.put<FilterSetDTO>(`${path}/${encode(setId)}`, change(await storedSet(setId))),
      onSuccess: refetch,
      meta,
    }),
    remove: useMutation({ mutationFn: (setId: string) => api.delete(`${path}/${encode(setId)}`), onSuccess: refetch, meta }),
  };
}

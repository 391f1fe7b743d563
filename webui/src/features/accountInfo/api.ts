import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { connectionKeys } from "@/api/queryKeys";
import type { AccountInfoDTO } from "./model";
import { retryUnlessFinal } from "@/api/retry";

export function useAccountInfo(id: string) {
  return useQuery({
    queryKey: connectionKeys.accountInfo(id),
    queryFn: ({ signal }) => api.get<AccountInfoDTO>(`/api/connections/${encode(id)}/account_info`, signal),
    retry: retryUnlessFinal(2),
    retryDelay: 0,
    placeholderData: keepPreviousData,
  });
}

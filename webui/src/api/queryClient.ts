import { MutationCache, QueryClient } from "@tanstack/react-query";
import { rereadAfterFailure } from "./changes";
import { retryUnlessFinal } from "./retry";

// The application's query client with the defaults of every query and mutation.
export function createQueryClient() {
  const qc: QueryClient = new QueryClient({
    defaultOptions: {
      queries: { refetchIntervalInBackground: true, refetchOnWindowFocus: false, networkMode: "always", retry: retryUnlessFinal(3) },
      mutations: { networkMode: "always" },
    },
    // Every change that declares what it touches has it read again after a failure.
    mutationCache: new MutationCache({ onError: (_error, variables, _result, mutation) => rereadAfterFailure(qc, mutation.meta, variables) }),
  });
  return qc;
}

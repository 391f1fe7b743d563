import { QueryClient } from "@tanstack/react-query";
import { retryUnlessFinal } from "./retry";

// The application's query client with the defaults of every query and mutation.
export function createQueryClient() {
  return new QueryClient({
    defaultOptions: {
      queries: { refetchIntervalInBackground: true, refetchOnWindowFocus: false, networkMode: "always", retry: retryUnlessFinal(3) },
      mutations: { networkMode: "always" },
    },
  });
}

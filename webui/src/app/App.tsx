import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Provider as JotaiProvider } from "jotai";
import { retryUnlessFinal } from "@/api/retry";
import { BackendHealthGate } from "@/features/health/BackendHealthGate";
import { AppLayout } from "./AppLayout";

export function createQueryClient() {
  return new QueryClient({
    defaultOptions: {
      queries: { refetchIntervalInBackground: true, refetchOnWindowFocus: false, networkMode: "always", retry: retryUnlessFinal(3) },
      mutations: { networkMode: "always" },
    },
  });
}

const queryClient = createQueryClient();

export function App() {
  return (
    <JotaiProvider>
      <QueryClientProvider client={queryClient}>
        <BackendHealthGate>
          <AppLayout />
        </BackendHealthGate>
      </QueryClientProvider>
    </JotaiProvider>
  );
}

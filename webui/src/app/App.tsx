import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Provider as JotaiProvider } from "jotai";
import { isNotConnectedError } from "@/api/apiClient";
import { BackendHealthGate } from "@/features/health/BackendHealthGate";
import { AppLayout } from "./AppLayout";

export function createQueryClient() {
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchIntervalInBackground: true,
        refetchOnWindowFocus: false,
        networkMode: "always",
        // A query that failed because the connection is down is asked again when it is back.
        retry: (failures, error) => failures < 3 && !isNotConnectedError(error),
      },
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

import { QueryClientProvider } from "@tanstack/react-query";
import { Provider as JotaiProvider } from "jotai";
import { createQueryClient } from "@/api/queryClient";
import { BackendHealthGate } from "@/features/health";
import { AppLayout } from "./AppLayout";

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

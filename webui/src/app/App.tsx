import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Provider as JotaiProvider } from "jotai";
import { BackendHealthGate } from "@/features/health/BackendHealthGate";
import { AppLayout } from "./AppLayout";
import { RouteRegistryContext } from "@/features/workspace/routeRegistry";
import { createRouteRegistry } from "./routes";

export function createQueryClient() {
  return new QueryClient({
    defaultOptions: {
      queries: { refetchIntervalInBackground: true, refetchOnWindowFocus: false, networkMode: "always" },
      mutations: { networkMode: "always" },
    },
  });
}

const queryClient = createQueryClient();
const routeRegistry = createRouteRegistry();

export function App() {
  return (
    <JotaiProvider>
      <QueryClientProvider client={queryClient}>
        <TooltipPrimitive.Provider delayDuration={300}>
          <RouteRegistryContext.Provider value={routeRegistry}>
            <BackendHealthGate>
              <AppLayout />
            </BackendHealthGate>
          </RouteRegistryContext.Provider>
        </TooltipPrimitive.Provider>
      </QueryClientProvider>
    </JotaiProvider>
  );
}

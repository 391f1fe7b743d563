import { useEffect, useState, type ReactNode } from "react";
import { apiClient } from "@/api/apiClient";
import { useApplyTheme } from "@/features/theme/useTheme";
import { CrashScreen } from "./CrashScreen";
import { HealthGate, type HealthGateState, type HealthSocket } from "./healthGate";
import { SplashScreen } from "./SplashScreen";

async function openHealthSocket(): Promise<HealthSocket> {
  const client = await apiClient();
  return new WebSocket(client.wsUrl("/api/healthcheck")) as unknown as HealthSocket;
}

export function BackendHealthGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<HealthGateState>({ splash: true, failure: false });
  useEffect(() => {
    const gate = new HealthGate(openHealthSocket, setState);
    gate.start();
    return () => gate.stop();
  }, []);

  return (
    <>
      <ThemeApplier enabled={!state.splash && !state.failure} />
      {state.splash ? <SplashScreen /> : state.failure ? <CrashScreen /> : children}
    </>
  );
}

// The theme setting can only be read once the backend answers.
function ThemeApplier({ enabled }: { enabled: boolean }) {
  return enabled ? <ApplyTheme /> : null;
}

function ApplyTheme() {
  useApplyTheme();
  return null;
}

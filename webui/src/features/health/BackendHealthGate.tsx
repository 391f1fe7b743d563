import { useEffect, useState, type ReactNode } from "react";
import { useSocket } from "@/api/useSocket";
import { useApplyTheme } from "@/features/theme/useTheme";
import { CrashScreen } from "./CrashScreen";
import { HEALTH_SOCKET, HealthGate, type HealthGateState } from "./healthGate";
import { SplashScreen } from "./SplashScreen";

export function BackendHealthGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<HealthGateState>({ splash: true, failure: false });
  const [gate] = useState(() => new HealthGate(setState));
  useEffect(() => {
    gate.start();
    return () => gate.stop();
  }, [gate]);
  useSocket("/api/healthcheck", HEALTH_SOCKET, gate);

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

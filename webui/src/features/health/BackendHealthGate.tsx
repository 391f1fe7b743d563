import { useEffect, useState, type ReactNode } from "react";
import { useSocket } from "@/api/useSocket";
import { useApplyTheme } from "@/features/theme/useTheme";
import { moduleOnDemand } from "@/lib/onDemand";
import { HEALTH_SOCKET, HealthGate, type HealthGateState } from "./healthGate";
import { SplashScreen } from "./SplashScreen";

// Fetched once the splash is gone: after the first screen, or when the
// backend did not answer in time.
const crashScreen = moduleOnDemand(() => import("./CrashScreen"));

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
      {state.splash ? (
        <SplashScreen />
      ) : (
        <>
          <CrashScreen shown={state.failure} />
          {!state.failure && children}
        </>
      )}
    </>
  );
}

function CrashScreen({ shown }: { shown: boolean }) {
  const Screen = crashScreen.use()?.CrashScreen;
  return shown && Screen ? <Screen /> : null;
}

// The theme setting can only be read once the backend answers.
function ThemeApplier({ enabled }: { enabled: boolean }) {
  return enabled ? <ApplyTheme /> : null;
}

function ApplyTheme() {
  useApplyTheme();
  return null;
}

import { useEffect, useState, type ReactNode } from "react";
import { useSocket } from "@/api/useSocket";
import { useApplyTheme } from "@/features/theme";
import { moduleOnDemand } from "@/lib/onDemand";
import { writeUnreachedAgain } from "@/lib/pendingWrites";
import { HEALTH_PATH, earlyHealthSocketOpen } from "./earlyHealthSocket";
import { HEALTH_SOCKET, HealthGate, type HealthGateState } from "./healthGate";
import { SplashScreen } from "./SplashScreen";

// Fetched once the splash is gone: after the first screen, or when the
// backend did not answer in time.
const crashScreen = moduleOnDemand(() => import("./CrashScreen"));

export function BackendHealthGate({ children }: { children: ReactNode }) {
  // A health socket already open when the gate mounts shows the application
  // from the first render; its open event then changes nothing.
  const [openAtMount] = useState(earlyHealthSocketOpen);
  const [state, setState] = useState<HealthGateState>({ splash: !openAtMount, failure: false });
  const [gate] = useState(() => new HealthGate(setState, openAtMount));
  useEffect(() => {
    gate.start();
    return () => gate.stop();
  }, [gate]);
  useSocket(HEALTH_PATH, HEALTH_SOCKET, {
    onConnecting: () => gate.onConnecting(),
    onOpen: () => {
      gate.onOpen();
      // The backend takes requests again: the writes it could not take go now.
      writeUnreachedAgain();
    },
    onClose: () => gate.onClose(),
  });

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

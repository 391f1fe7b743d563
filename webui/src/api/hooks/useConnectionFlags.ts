import { useAtomValue } from "jotai";
import { currentConnectionIDAtom, jetStreamEnabledAtom, sysConnectionConfiguredAtom } from "@/state/atoms";

// The current connection and the two flags that enable its queries: J (JetStream
// enabled) and S (system-account side configured).
export function useConnectionFlags() {
  return {
    connectionID: useAtomValue(currentConnectionIDAtom),
    jetStreamEnabled: useAtomValue(jetStreamEnabledAtom),
    sysConnectionConfigured: useAtomValue(sysConnectionConfiguredAtom),
  };
}

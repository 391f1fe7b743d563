import { useConnectedServerVersion } from "@/features/connections";
import { Alert } from "@/components/ui";
import { pauseUnsupportedReason } from "./pauseModel";

// Why the connection's server cannot pause or resume consumers, if it cannot.
export const usePauseUnsupported = (connectionID: string) => pauseUnsupportedReason(useConnectedServerVersion(connectionID));

// Said at once in the pause and resume dialogs, whose action is then off.
export function PauseUnsupportedAlert({ reason }: { reason: string | undefined }) {
  return reason ? <Alert variant="warning">{reason}</Alert> : null;
}

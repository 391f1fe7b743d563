import { useAtomValue } from "jotai";
import { connectionStatusMapAtom } from "./state";

// The version of the server the connection's work side is connected to, as
// the top bar shows it; undefined while not known.
export function useConnectedServerVersion(connectionID: string | undefined): string | undefined {
  const status = useAtomValue(connectionStatusMapAtom)[connectionID ?? ""];
  return status?.work_status?.connected_server_version || undefined;
}

import { useAtomValue, useSetAtom } from "jotai";
import { useEffect } from "react";
import { parseFrame, type SocketOptions } from "@/api/socket";
import { useSocket } from "@/api/useSocket";
import { currentConnectionIDAtom, jetStreamEnabledAtom } from "@/state/atoms";
import { connectionStatusMapAtom } from "./state";
import type { ConnectionStatusDetailsDTO } from "./types";

// After a failure the status socket is reopened up to 20 times, 5 s apart (the
// count restarts whenever it opens); a normal close ends it.
export const STATUS_SOCKET: SocketOptions = { retryDelayMs: 5000, maxRetries: 20, retryAfterNormalClose: false };

// One status socket per window.
export function useStatusSocket() {
  const setMap = useSetAtom(connectionStatusMapAtom);
  useSocket("/api/connection-status", STATUS_SOCKET, {
    onMessage: (data) => {
      const msg = parseFrame(data) as ConnectionStatusDetailsDTO | undefined;
      if (!msg || typeof msg.connection_id !== "string") {
        console.error("ignoring connection status message", data);
        return;
      }
      setMap((m) => ({ ...m, [msg.connection_id]: msg }));
    },
  });

  // The JetStream flag follows the current connection's work side.
  const map = useAtomValue(connectionStatusMapAtom);
  const current = useAtomValue(currentConnectionIDAtom);
  const setJetStream = useSetAtom(jetStreamEnabledAtom);
  const js = current ? map[current]?.work_status?.jetstream_enabled : undefined;
  useEffect(() => {
    setJetStream(js ?? undefined);
  }, [js, setJetStream]);
}

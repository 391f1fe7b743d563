import { useAtomValue, useSetAtom } from "jotai";
import { useEffect } from "react";
import { apiClient } from "@/api/apiClient";
import { currentConnectionIDAtom, jetStreamEnabledAtom } from "@/state/atoms";
import { connectionStatusMapAtom } from "./state";
import type { ConnectionStatusDetailsDTO } from "./types";

export const STATUS_RECONNECT_ATTEMPTS = 20;
export const STATUS_RECONNECT_DELAY_MS = 5000;

// One status socket per window. After a failure it is reopened up to 20 times,
// 5 s apart (the count restarts whenever it opens); a clean close ends it.
export function useStatusSocket() {
  const setMap = useSetAtom(connectionStatusMapAtom);
  useEffect(() => {
    let socket: WebSocket | undefined;
    let stopped = false;
    let attempts = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const open = async () => {
      let failed = false;
      try {
        socket = new WebSocket((await apiClient()).wsUrl("/api/connection-status"));
      } catch (e) {
        console.error("failed to open connection status socket", e);
        return retry();
      }
      if (stopped) return socket.close();
      socket.onopen = () => {
        attempts = 0;
      };
      socket.onerror = () => {
        failed = true;
      };
      socket.onclose = (ev) => {
        if (!stopped && (failed || !ev.wasClean)) retry();
      };
      socket.onmessage = (ev) => {
        try {
          const msg = JSON.parse(String(ev.data)) as ConnectionStatusDetailsDTO;
          if (!msg || typeof msg.connection_id !== "string") throw new Error("no connection_id");
          setMap((m) => ({ ...m, [msg.connection_id]: msg }));
        } catch (e) {
          console.error("ignoring connection status message", e);
        }
      };
    };
    const retry = () => {
      if (stopped || attempts >= STATUS_RECONNECT_ATTEMPTS) return;
      attempts++;
      timer = setTimeout(open, STATUS_RECONNECT_DELAY_MS);
    };
    void open();
    return () => {
      stopped = true;
      clearTimeout(timer);
      socket?.close();
    };
  }, [setMap]);

  // The JetStream flag follows the current connection's work side.
  const map = useAtomValue(connectionStatusMapAtom);
  const current = useAtomValue(currentConnectionIDAtom);
  const setJetStream = useSetAtom(jetStreamEnabledAtom);
  const js = current ? map[current]?.work_status?.jetstream_enabled : undefined;
  useEffect(() => {
    setJetStream(js ?? undefined);
  }, [js, setJetStream]);
}

import { useCallback, useEffect, useRef, useState } from "react";
import { openBrowserSocket } from "@/api/browserSocket";
import type { Params } from "@/workspace/model";
import { statsWatchPath, stopStatsWatch } from "../api";
import { applyFrame, EMPTY_TOP, type TopState } from "./series";
import { WatchSocket } from "./watchSocket";

// Close codes after which the watch is gone (lost, unknown, or stopped).
const WATCH_ENDED = new Set([1006, 4404, 1011]);

export interface WatchParams {
  isMonitoring: boolean;
  activityId?: string;
  activityCreatedByTabId?: string;
}

export function watchParams(params: Params | undefined): WatchParams {
  const p = params ?? {};
  return {
    isMonitoring: p.isMonitoring === true,
    activityId: typeof p.activityId === "string" && p.activityId ? p.activityId : undefined,
    activityCreatedByTabId: typeof p.activityCreatedByTabId === "string" ? p.activityCreatedByTabId : undefined,
  };
}

const IDLE = { isMonitoring: false, activityId: null, activityCreatedByTabId: null };

// The statistics socket of a tab's live view, the state its messages build, and
// the start and stop of its watch.
export function useStatsWatch(connectionID: string, tabId: string, wp: WatchParams, setParams: (u: (p: Params) => Params) => void) {
  const [state, setState] = useState<TopState>(EMPTY_TOP);
  // The address of the socket that is open, if any.
  const [openPath, setOpenPath] = useState<string | undefined>(undefined);
  const [stopping, setStopping] = useState(false);
  const socketRef = useRef<WatchSocket | undefined>(undefined);
  const ownsWatch = !wp.activityId || wp.activityCreatedByTabId === tabId;
  const path = connectionID && wp.isMonitoring && ownsWatch ? statsWatchPath(connectionID, wp.activityId ?? "", tabId) : undefined;

  // A copy of another tab's params does not take over that tab's watch.
  const foreign = wp.isMonitoring && !!wp.activityId && !!wp.activityCreatedByTabId && wp.activityCreatedByTabId !== tabId;
  useEffect(() => {
    if (foreign) setParams((p) => ({ ...p, ...IDLE }));
  }, [foreign, setParams]);

  const activityId = wp.activityId;
  useEffect(() => {
    if (!path) return;
    const socket = new WatchSocket(
      () => openBrowserSocket(path),
      {
        onOpen: () => {
          setState(EMPTY_TOP);
          setOpenPath(path);
        },
        onFrame: (frame) => {
          const connection = frame.find((m) => m.type === "connection");
          if (connection?.type === "connection" && connection.data.activity_id !== activityId) {
            setParams((p) => ({ ...p, activityId: connection.data.activity_id, activityCreatedByTabId: tabId }));
          }
          setState((s) => applyFrame(s, frame));
        },
        onClose: (code) => {
          setOpenPath(undefined);
          if (WATCH_ENDED.has(code)) setParams((p) => ({ ...p, ...IDLE }));
        },
      },
      (id) => stopStatsWatch(connectionID, id),
    );
    socketRef.current = socket;
    socket.start();
    return () => {
      socket.close();
      if (socketRef.current === socket) socketRef.current = undefined;
    };
  }, [path, activityId, connectionID, tabId, setParams]);

  const start = useCallback(() => setParams((p) => ({ ...p, isMonitoring: true })), [setParams]);

  const stop = useCallback(async () => {
    if (activityId) {
      setStopping(true);
      try {
        await stopStatsWatch(connectionID, activityId);
      } catch {
        // The watch may be gone already; the tab goes back to idle either way.
      } finally {
        setStopping(false);
        setParams((p) => ({ ...p, ...IDLE }));
      }
      return;
    }
    // Not named yet: the socket stays until its watch is named and stopped.
    void socketRef.current?.stop();
    setParams((p) => ({ ...p, isMonitoring: false }));
  }, [activityId, connectionID, setParams]);

  const loading = !!path && (openPath !== path || !state.hasData);
  return { state, loading, stopping, start, stop };
}

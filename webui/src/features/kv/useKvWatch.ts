import { useEffect, useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { useRunSocket } from "@/api/useRunSocket";
import type { Params } from "@/workspace/model";
import { clearWatch, startWatch, stopWatch, watchSocketPath } from "./api";
import { addChanges, changesOf, watchStateOf, WATCH_GONE_CODES, type KvWatchChangeDTO } from "./model";

const IDLE = { activityId: null, activityCreatedByTabId: null };

interface Target {
  connectionID: string;
  bucket: string;
  tabId: string;
  keys: string;
  bufferSize: number;
}

// The watch of a tab: start and stop on the backend, and while this tab owns a
// running watch, its socket, the changes it sends (newest first) and, while the
// watch receives none because its server is gone, why.
export function useKvWatch(t: Target, params: Params, setParams: (u: (p: Params) => Params) => void) {
  const activityId = typeof params.activityId === "string" && params.activityId ? params.activityId : undefined;
  const owned = !!activityId && params.activityCreatedByTabId === t.tabId;
  const [rows, setRows] = useState<KvWatchChangeDTO[]>([]);
  const [open, setOpen] = useState(false);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | undefined>();
  const [stopped, setStopped] = useState<string | undefined>();
  const { connectionID, bucket, keys, bufferSize } = t;
  const limit = Number.isFinite(bufferSize) ? bufferSize : 100;

  const socket = useRunSocket({
    onOpen: () => {
      setRows([]);
      setStopped(undefined);
      setOpen(true);
    },
    onFrame: (frame) => {
      const state = watchStateOf(frame);
      if (state) setStopped(state.status === "stopped" ? state.reason : undefined);
      else setRows((old) => addChanges(old, changesOf(frame), limit));
    },
    onClose: (c) => {
      setOpen(false);
      setStopped(undefined);
      if (c.code === undefined || !WATCH_GONE_CODES.has(c.code)) return;
      setRows([]);
      setParams((p) => ({ ...p, ...IDLE }));
    },
  });

  useEffect(() => {
    if (!owned || !activityId) return;
    socket.open(watchSocketPath(connectionID, bucket, activityId, keys, limit));
    return () => {
      socket.close();
      setOpen(false);
      setStopped(undefined);
    };
    // The socket follows the watch; a change of the form's fields does not reopen it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [owned, activityId, connectionID, bucket]);

  const start = async () => {
    setPending(true);
    setError(undefined);
    try {
      const answer = await startWatch(connectionID, bucket, t.tabId, keys, limit);
      setRows([]);
      setParams((p) => ({ ...p, activityId: answer.activityId, activityCreatedByTabId: t.tabId }));
    } catch (e) {
      setError(errorMessage(e, "Failed to start watch"));
    } finally {
      setPending(false);
    }
  };

  // The activity ID is known as soon as the start request answers, so a stop
  // that comes before the socket's first message still ends the backend's watch.
  const stop = async () => {
    if (!activityId) return;
    setPending(true);
    try {
      await stopWatch(connectionID, bucket, activityId);
    } catch {
      // The watch is forgotten either way.
    } finally {
      setParams((p) => ({ ...p, ...IDLE }));
      setPending(false);
    }
  };

  const clear = () => {
    setRows([]);
    if (activityId) void clearWatch(connectionID, bucket, activityId).catch(() => undefined);
  };

  return { rows, open, pending, error, stopped, watching: owned, start, stop, clear };
}

import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { socketUrl } from "@/api/api";
import { applyFrame, EMPTY_RUN, isFinished, type FrameKeys, type RunState } from "./runModel";

export type RunPhase = "idle" | "connecting" | "initialised" | "finished" | "ended";

export interface BulkSocketOptions {
  path: string;
  keys: FrameKeys;
  // Toast texts under "Connection Error": the socket closed before the request
  // could go out, and a socket error.
  notSent: string;
  failed: string;
  onFinished: (run: RunState) => void;
}

const CONNECTION_ERROR_MS = 3000;

// One run over a backend socket (never reconnected): opened by `start`, which sends
// the request once the socket is open; ends when the results reach the total or the
// socket closes. Unmounting closes an open socket.
export function useBulkSocketRun(options: BulkSocketOptions) {
  const [phase, setPhase] = useState<RunPhase>("idle");
  const [run, setRun] = useState<RunState>(EMPTY_RUN);
  const socket = useRef<WebSocket | undefined>(undefined);
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  useEffect(() => () => socket.current?.close(), []);

  const stop = () => {
    const s = socket.current;
    socket.current = undefined;
    if (s && s.readyState <= WebSocket.OPEN) s.close();
  };

  const start = async (request: unknown) => {
    stop();
    const { path, keys, notSent, failed } = latest.current;
    let state: RunState = EMPTY_RUN;
    setRun(state);
    setPhase("connecting");
    const connectionError = (description: string) => toast.error("Connection Error", { description, duration: CONNECTION_ERROR_MS });
    let ws: WebSocket;
    try {
      ws = new WebSocket(await socketUrl(path));
    } catch {
      connectionError(failed);
      setPhase("ended");
      return;
    }
    socket.current = ws;
    ws.onopen = () => {
      if (ws.readyState !== WebSocket.OPEN) {
        connectionError(notSent);
        setPhase("ended");
        return;
      }
      ws.send(JSON.stringify(request));
    };
    ws.onerror = () => connectionError(failed);
    ws.onmessage = (e) => {
      let frame: unknown;
      try {
        frame = JSON.parse(String(e.data));
      } catch {
        return;
      }
      if (!frame || typeof frame !== "object") return;
      state = applyFrame(state, frame as Record<string, unknown>, keys);
      setRun(state);
      if (state.total !== undefined) setPhase("initialised");
      if (isFinished(state)) {
        setPhase("finished");
        stop();
        latest.current.onFinished(state);
      }
    };
    ws.onclose = () => {
      if (socket.current !== ws) return;
      socket.current = undefined;
      setPhase((p) => (p === "finished" ? p : "ended"));
    };
  };

  const reset = () => {
    stop();
    setRun(EMPTY_RUN);
    setPhase("idle");
  };

  return { phase, run, start, reset, running: phase === "connecting" || phase === "initialised" };
}

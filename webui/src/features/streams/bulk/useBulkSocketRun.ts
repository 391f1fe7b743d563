import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useRunSocket } from "@/api/useRunSocket";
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

const connectionError = (description: string) => toast.error("Connection Error", { description, duration: CONNECTION_ERROR_MS });

// One run over a backend socket (never reconnected): opened by `start`, which sends
// the request once the socket is open; ends when the results reach the total or the
// socket closes. Unmounting closes an open socket.
export function useBulkSocketRun(options: BulkSocketOptions) {
  const [phase, setPhase] = useState<RunPhase>("idle");
  const [run, setRun] = useState<RunState>(EMPTY_RUN);
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  const state = useRef<RunState>(EMPTY_RUN);
  const request = useRef<unknown>(undefined);

  const socket = useRunSocket({
    onOpen: (send) => {
      if (send(request.current)) return;
      connectionError(latest.current.notSent);
      socket.close();
      setPhase("ended");
    },
    onFrame: (frame) => {
      if (!frame || typeof frame !== "object" || Array.isArray(frame)) return;
      state.current = applyFrame(state.current, frame as Record<string, unknown>, latest.current.keys);
      setRun(state.current);
      if (state.current.total !== undefined) setPhase("initialised");
      if (isFinished(state.current)) {
        setPhase("finished");
        socket.close();
        latest.current.onFinished(state.current);
      }
    },
    onError: () => connectionError(latest.current.failed),
    onClose: () => setPhase((p) => (p === "finished" ? p : "ended")),
  });

  const start = (body: unknown) => {
    request.current = body;
    state.current = EMPTY_RUN;
    setRun(EMPTY_RUN);
    setPhase("connecting");
    socket.open(latest.current.path);
  };

  const reset = () => {
    socket.close();
    setRun(EMPTY_RUN);
    setPhase("idle");
  };

  return { phase, run, start, reset, running: phase === "connecting" || phase === "initialised" };
}

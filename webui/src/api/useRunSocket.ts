import { useCallback, useEffect, useRef } from "react";
import { openBrowserSocket } from "./browserSocket";
import { parseFrame, ReconnectingSocket, type SocketClose, type SocketOptions } from "./socket";

// A run's socket is never reopened: a run that lost its socket is over.
const RUN_SOCKET: SocketOptions = { retryDelayMs: 0, maxRetries: 0, retryAfterNormalClose: false };

export interface RunSocketListener {
  // The socket is open; `send` writes one value as a JSON frame and says whether it went out.
  onOpen?(send: (frame: unknown) => boolean): void;
  // One frame's JSON value; a frame that is not JSON text is dropped.
  onFrame(frame: unknown): void;
  // A socket error, or a socket that could not be made; its close follows.
  onError?(): void;
  // The socket closed by itself (never after `close`).
  onClose?(close: SocketClose): void;
}

// One backend socket at a time for a run: `open` replaces the current socket with
// a new one at `path`, `close` ends it without telling the listener, and so does
// unmounting. The listener may change on every render.
export function useRunSocket(listener: RunSocketListener) {
  const latest = useRef(listener);
  useEffect(() => {
    latest.current = listener;
  });
  const socket = useRef<ReconnectingSocket | undefined>(undefined);

  const close = useCallback(() => {
    socket.current?.stop();
    socket.current = undefined;
  }, []);
  useEffect(() => close, [close]);

  const open = useCallback(
    (path: string) => {
      close();
      const s: ReconnectingSocket = new ReconnectingSocket(() => openBrowserSocket(path), RUN_SOCKET, {
        onOpen: () => latest.current.onOpen?.((frame) => s.send(JSON.stringify(frame))),
        onMessage: (data) => {
          const frame = parseFrame(data);
          if (frame !== undefined) latest.current.onFrame(frame);
        },
        onError: () => latest.current.onError?.(),
        onClose: (c) => {
          if (socket.current === s) socket.current = undefined;
          latest.current.onClose?.(c);
        },
      });
      socket.current = s;
      s.start();
    },
    [close],
  );

  return { open, close };
}

import { openBrowserSocket } from "@/api/browserSocket";
import type { SocketLike } from "@/api/socket";

export const HEALTH_PATH = "/api/healthcheck";

// The first health socket, opened before the application renders: by the
// page's own inline script (index.html) while the scripts load, else here.
interface EarlySocket {
  socket: Promise<SocketLike>;
  open: boolean;
}

declare global {
  interface Window {
    __zorvEarlyHealth?: EarlySocket;
  }
}

let early: EarlySocket | undefined;

// Takes over the page's socket, or opens one while the rest of the
// application's code is still being evaluated, so that the backend's answer
// and the first render overlap instead of following one another.
export function openHealthSocketEarly(): void {
  if (early || typeof WebSocket === "undefined") return;
  early = window.__zorvEarlyHealth ?? openOwn();
  window.__zorvEarlyHealth = undefined;
}

function openOwn(): EarlySocket {
  let made: SocketLike | undefined;
  const socket = openBrowserSocket(HEALTH_PATH).then((s) => (made = s));
  // A failure is seen by whoever takes the socket.
  socket.catch(() => undefined);
  return {
    socket,
    get open() {
      return made?.readyState === WebSocket.OPEN;
    },
  };
}

// The early socket, once: later attempts open their own.
export function takeEarlyHealthSocket(): Promise<SocketLike> | undefined {
  const socket = early?.socket;
  early = undefined;
  return socket;
}

// Whether the early socket is open already (then the splash is not needed).
export function earlyHealthSocketOpen(): boolean {
  return early !== undefined && early.open;
}

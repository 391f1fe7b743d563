import { socketUrl } from "@/api/api";
import type { SocketLike } from "@/api/socket";

export const HEALTH_PATH = "/api/healthcheck";

let early: Promise<SocketLike> | undefined;
let earlyOpen = false;

// Opens the first health socket while the rest of the application's code is
// still being evaluated, so that the backend's answer and the first render
// overlap instead of following one another.
export function openHealthSocketEarly(): void {
  if (early || typeof WebSocket === "undefined") return;
  early = socketUrl(HEALTH_PATH).then((url) => {
    const socket = new WebSocket(url);
    socket.addEventListener("open", () => (earlyOpen = socket.readyState === WebSocket.OPEN));
    socket.addEventListener("close", () => (earlyOpen = false));
    return socket as unknown as SocketLike;
  });
  // A failure is seen by whoever takes the socket.
  early.catch(() => undefined);
}

// The early socket, once: later attempts open their own.
export function takeEarlyHealthSocket(): Promise<SocketLike> | undefined {
  const socket = early;
  early = undefined;
  return socket;
}

// Whether the early socket is open already (then the splash is not needed).
export function earlyHealthSocketOpen(): boolean {
  return early !== undefined && earlyOpen;
}

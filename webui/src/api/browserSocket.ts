import { socketUrl } from "./api";
import type { SocketLike } from "./socket";

// A browser WebSocket to a backend route: the API token travels in its address.
export async function openBrowserSocket(path: string): Promise<SocketLike> {
  return new WebSocket(await socketUrl(path)) as unknown as SocketLike;
}

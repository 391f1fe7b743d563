import { useEffect, useEffectEvent } from "react";
import { openBrowserSocket } from "./browserSocket";
import { ReconnectingSocket, type SocketClose, type SocketListener, type SocketOptions } from "./socket";

// A backend socket that lives as long as the component: the API token travels in
// its address, and it reconnects as `options` say (keep them a constant: a change
// opens a new socket). The listener may change on every render.
// No path: no socket (yet), for a socket whose address is not known.
export function useSocket(path: string | undefined, options: SocketOptions, listener: SocketListener) {
  const connecting = useEffectEvent(() => listener.onConnecting?.());
  const opened = useEffectEvent(() => listener.onOpen?.());
  const message = useEffectEvent((data: unknown) => listener.onMessage?.(data));
  const closed = useEffectEvent((close: SocketClose) => listener.onClose?.(close));
  useEffect(() => {
    if (path === undefined) return;
    const socket = new ReconnectingSocket(() => options.takeFirstSocket?.() ?? openBrowserSocket(path), options, {
      onConnecting: () => connecting(),
      onOpen: () => opened(),
      onMessage: (data) => message(data),
      onClose: (close) => closed(close),
    });
    socket.start();
    return () => socket.stop();
  }, [path, options]);
}

import { useEffect, useEffectEvent, useState } from "react";
import { invoke, listen } from "@/shell/bridge";
import type { WindowInfo } from "@/shell/bridge";
import type { FileDropEvent } from "./model";

const FILE_DROP_EVENT = "window://file-drop";

// Files dragged from the desktop onto this window, as the shell reports them
// with their absolute paths. `hovering` is true while files are over the
// window; onDrop gets the paths of a drop onto this window only.
export function useFileDrop(onDrop: (paths: string[]) => void, enabled: boolean) {
  const [hovering, setHovering] = useState(false);
  const handle = useEffectEvent((event: FileDropEvent, ownLabel: string | undefined) => {
    if (event.label !== ownLabel) return;
    setHovering(event.type === "hover");
    if (event.type === "drop" && enabled && event.paths.length > 0) onDrop(event.paths);
  });
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | undefined;
    void (async () => {
      try {
        const own = await invoke<WindowInfo>("window_get_info");
        const stop = await listen(FILE_DROP_EVENT, (payload) => handle(payload as FileDropEvent, own.label));
        if (stopped) stop();
        else unlisten = stop;
      } catch (err) {
        console.error("file drops are not available", err);
      }
    })();
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, []);
  return hovering;
}

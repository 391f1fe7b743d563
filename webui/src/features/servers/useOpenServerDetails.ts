import { useCallback } from "react";
import { useTabActions } from "@/workspace/useTabActions";
import { openModeOf } from "./model";
import type { ServerInfo } from "./types";

// Opens a server's details from a row: a tab (in the background with Ctrl, Meta
// or another button), or with Alt an overlay panel of this tab.
export function useOpenServerDetails() {
  const { openTab, openOverlay } = useTabActions();
  return useCallback(
    (info: ServerInfo, e: React.MouseEvent | React.KeyboardEvent) => {
      const mode = openModeOf({ altKey: e.altKey, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, button: "button" in e ? e.button : 0 });
      const target = { route: "serverDetails", routeInstanceId: info.id, label: info.name, activeChildRoute: { route: "overview" } };
      if (mode.kind === "overlay") openOverlay({ ...target, altShift: mode.vertical });
      else openTab({ ...target, nonTemporaryOpen: true, focus: mode.focus });
    },
    [openTab, openOverlay],
  );
}

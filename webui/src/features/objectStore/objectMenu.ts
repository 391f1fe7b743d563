import type { ContextMenuItem } from "@/lib/contextMenu";
import { selectionAction } from "./model";

export interface ObjectMenuActions {
  download: () => void;
  copyNames: () => void;
  remove: () => void;
}

// The native context menu of the selected objects.
export function objectMenu(count: number, sealed: boolean, actions: ObjectMenuActions): ContextMenuItem[] {
  return [
    { label: selectionAction("Download", count), handler: actions.download },
    { label: selectionAction("Copy", count, "object name"), shortcut: "CmdOrCtrl+C", handler: actions.copyNames },
    { isSeparator: true },
    { label: selectionAction("Delete", count), shortcut: "CmdOrCtrl+Delete", disabled: sealed, handler: actions.remove },
  ];
}

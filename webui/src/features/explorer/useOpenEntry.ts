import { useCallback } from "react";
import type { OpenTabRequest, SplitLocation } from "@/workspace/model";
import { openTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import type { ExplorerEntry } from "./model";

export function entryTabRequest(entry: ExplorerEntry, permanent: boolean): OpenTabRequest {
  return {
    route: entry.route,
    routeInstanceId: entry.routeInstanceId,
    label: entry.label,
    activeChildRoute: { ...entry.childRoute },
    nonTemporaryOpen: permanent,
  };
}

// Opens an entry in the focused area (or the given one, split when asked).
export function useOpenEntry() {
  const edit = useWorkspaceEdit();
  return useCallback(
    (entry: ExplorerEntry, { permanent = false, slotId, split }: { permanent?: boolean; slotId?: string; split?: SplitLocation } = {}) =>
      edit(openTab({ ...entryTabRequest(entry, permanent), slotId, splitLocation: split })),
    [edit],
  );
}

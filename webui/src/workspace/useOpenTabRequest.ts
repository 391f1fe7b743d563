import { useCallback } from "react";
import type { OpenTabRequest } from "./model";
import { openTab } from "./operations";
import { useWorkspaceEdit } from "./store";

// Opens any tab request in the focused area, outside a tab.
export function useOpenTabRequest() {
  const edit = useWorkspaceEdit();
  return useCallback((req: OpenTabRequest) => edit(openTab(req)), [edit]);
}

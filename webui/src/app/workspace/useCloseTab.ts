import { useCallback } from "react";
import { closeDecision } from "@/workspace/closeGuards";
import type { Tab } from "@/workspace/model";
import { activateTab, closeTab } from "@/workspace/operations";
import { useRouteRegistry } from "@/workspace/routeRegistry";
import { useWorkspaceEdit } from "@/workspace/store";

// Closes one tab, unless its page asks first (see closeGuards).
export function useCloseTab() {
  const edit = useWorkspaceEdit();
  const registry = useRouteRegistry();
  return useCallback(
    (slotId: string, tab: Tab) => {
      const decision = closeDecision(tab, registry.get(tab.route)?.askBeforeClose === true);
      if (decision === "close") edit(closeTab(slotId, tab.id));
      else if (decision === "bring-forward") edit(activateTab(slotId, tab.id));
    },
    [edit, registry],
  );
}

import { useCallback } from "react";
import { newId } from "@/lib/uuid";
import type { TabChildRoute } from "@/workspace/model";
import { useTabActions } from "@/workspace/useTabActions";

interface Modifiers {
  altKey?: boolean;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

// Opens the consumer form (create, edit, duplicate) and the consumer details: a tab
// (in the background with Ctrl or Meta), or with Alt an overlay panel of this tab.
export function useConsumerTabs(stream: string) {
  const { openTab, openOverlay } = useTabActions();
  const openForm = useCallback(
    (mode: "create" | "edit" | "duplicate", consumer?: string) => {
      const label = mode === "create" ? `Create Consumer -> ${stream}` : mode === "edit" ? `Edit Consumer -> ${consumer}` : `Duplicate Consumer -> ${consumer}`;
      openTab({
        route: "consumer-form",
        routeInstanceId: mode === "create" ? "new" : consumer,
        label,
        params: { streamName: stream },
        activeChildRoute: { route: mode },
        nonTemporaryOpen: true,
      });
    },
    [openTab, stream],
  );
  // Without a consumer the details open empty, for a name to be typed.
  const openDetails = useCallback(
    (consumer?: string, e: Modifiers = {}) => {
      const label = `${consumer ?? "Consumer"} -> ${stream}`;
      const child: TabChildRoute = { route: "overview", params: consumer ? { consumerName: consumer } : {} };
      if (e.altKey) {
        openOverlay({ route: "consumerDetails", routeInstanceId: consumer ? stream : `generic-${stream}`, label, params: { streamName: stream }, activeChildRoute: child, altShift: !!e.shiftKey });
        return;
      }
      openTab({
        route: "consumerDetails",
        routeInstanceId: newId(),
        label,
        params: { streamName: stream },
        activeChildRoute: child,
        nonTemporaryOpen: true,
        focus: !(e.ctrlKey || e.metaKey),
        existingMatcher: (t) =>
          t.route === "consumerDetails" && t.params.streamName === stream && (t.active_child_route.params?.consumerName ?? undefined) === consumer,
      });
    },
    [openTab, openOverlay, stream],
  );
  return { openForm, openDetails };
}

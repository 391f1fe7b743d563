import { useCallback } from "react";
import { newId } from "@/lib/uuid";
import { useTabActions } from "@/features/workspace/useTabActions";

// Opens the consumer form (create, edit, duplicate) and the consumer details tab.
export function useConsumerTabs(stream: string) {
  const { openTab } = useTabActions();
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
  const openDetails = useCallback(
    (consumer: string) =>
      openTab({
        route: "consumerDetails",
        routeInstanceId: newId(),
        label: `${consumer} -> ${stream}`,
        params: { streamName: stream },
        activeChildRoute: { route: "overview", params: { consumerName: consumer } },
        nonTemporaryOpen: true,
        existingMatcher: (t) => t.route === "consumerDetails" && t.params.streamName === stream && t.active_child_route.params?.consumerName === consumer,
      }),
    [openTab, stream],
  );
  return { openForm, openDetails };
}

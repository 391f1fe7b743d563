import { useCallback } from "react";
import type { Tab } from "@/workspace/model";
import { useTabActions } from "@/workspace/useTabActions";
import type { WholeNumber } from "@/lib/wholeNumber";
import { sequencesOfParam } from "./model";

const sequencesOf = (tab: Tab) => sequencesOfParam(tab.active_child_route.params?.sequence);

// Opens a message in the message tab of the stream (one already showing it is
// reused), or an empty message tab without a sequence. With Alt it opens in the
// overlay panel of the current tab.
export function useOpenMessage(stream: string) {
  const { openTab, openOverlay } = useTabActions();
  return useCallback(
    (sequenceNumber?: WholeNumber, e?: { altKey: boolean; metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }) => {
      // The tab keeps sequences as their digits.
      const sequence = sequenceNumber === undefined ? undefined : String(sequenceNumber);
      const label = sequence === undefined ? `Messages -> ${stream}` : `${sequence} -> ${stream}`;
      const activeChildRoute = { route: "overview", params: { sequence: sequence === undefined ? [] : [sequence] } };
      if (e?.altKey) {
        openOverlay({ route: "messageDetails", routeInstanceId: stream, label, activeChildRoute, altShift: e.shiftKey });
        return;
      }
      openTab({
        route: "messageDetails",
        routeInstanceId: stream,
        label,
        activeChildRoute,
        nonTemporaryOpen: true,
        focus: !(e?.metaKey || e?.ctrlKey || e?.shiftKey),
        existingMatcher: (tab) =>
          tab.route === "messageDetails" &&
          tab.route_instance_id === stream &&
          (sequence === undefined ? sequencesOf(tab).length === 0 : sequencesOf(tab).includes(sequence)),
      });
    },
    [openTab, openOverlay, stream],
  );
}

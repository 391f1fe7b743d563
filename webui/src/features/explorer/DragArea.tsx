import type { ReactNode } from "react";
import { explorerOnDemand } from "./onDemand";

// The window's columns. The explorer's drag layer (the drag context with the
// explorer and the drop targets drawn into their columns) arrives after the
// first screen and joins beside the columns, so nothing they hold is laid
// anew then, and drag and drop costs the first screen nothing.
export function ExplorerDragArea({ children, dropTargets }: { children: ReactNode; dropTargets: ReactNode }) {
  const ExplorerDragLayer = explorerOnDemand.use()?.ExplorerDragLayer;
  return (
    <>
      {children}
      {ExplorerDragLayer && <ExplorerDragLayer>{dropTargets}</ExplorerDragLayer>}
    </>
  );
}

import { DndContext, MouseSensor, TouchSensor, useSensor, useSensors } from "@dnd-kit/core";
import type { ReactNode } from "react";
import { explorerOnDemand } from "./onDemand";

// A left-button drag without modifiers; modifier clicks select instead.
class EntryMouseSensor extends MouseSensor {
  static activators = [
    {
      eventName: "onMouseDown" as const,
      handler: ({ nativeEvent: e }: { nativeEvent: MouseEvent }) => e.button === 0 && !e.ctrlKey && !e.metaKey && !e.shiftKey,
    },
  ];
}

// The drag area around the sidebar and the workspace. It is there from the
// first screen, so that what it wraps keeps its place (and its state) when
// the explorer arrives; what a drop does arrives with the explorer, beside
// the wrapped columns.
export function ExplorerDragArea({ children }: { children: ReactNode }) {
  const ExplorerDrops = explorerOnDemand.use()?.ExplorerDrops;
  const sensors = useSensors(
    useSensor(EntryMouseSensor, { activationConstraint: { distance: 2 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 150, tolerance: 2 } }),
  );
  return (
    <DndContext sensors={sensors}>
      {children}
      {ExplorerDrops && <ExplorerDrops />}
    </DndContext>
  );
}

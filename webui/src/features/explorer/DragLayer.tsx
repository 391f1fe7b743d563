import { DndContext, MouseSensor, TouchSensor, useSensor, useSensors } from "@dnd-kit/core";
import { useAtomValue } from "jotai";
import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { ExplorerDrops } from "./dnd";
import { ExplorerNavigation } from "./ExplorerNavigation";
import { explorerHostAtom } from "./hosts";

// A left-button drag without modifiers; modifier clicks select instead.
class EntryMouseSensor extends MouseSensor {
  static activators = [
    {
      eventName: "onMouseDown" as const,
      handler: ({ nativeEvent: e }: { nativeEvent: MouseEvent }) => e.button === 0 && !e.ctrlKey && !e.metaKey && !e.shiftKey,
    },
  ];
}

// The drag context that spans the explorer, drawn into the place its column
// keeps for it, and the drop targets it is given (the workspace's tabs).
export function ExplorerDragLayer({ children }: { children: ReactNode }) {
  const explorerHost = useAtomValue(explorerHostAtom);
  const sensors = useSensors(
    useSensor(EntryMouseSensor, { activationConstraint: { distance: 2 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 150, tolerance: 2 } }),
  );
  return (
    <DndContext sensors={sensors}>
      {explorerHost && createPortal(<ExplorerNavigation />, explorerHost)}
      {children}
      <ExplorerDrops />
    </DndContext>
  );
}

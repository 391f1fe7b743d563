import { DndContext, MouseSensor, TouchSensor, useSensor, useSensors } from "@dnd-kit/core";
import { useAtomValue } from "jotai";
import { createPortal } from "react-dom";
import { WorkspaceSlots } from "@/features/workspace/Workspace";
import { ExplorerDrops } from "./dnd";
import { ExplorerNavigation } from "./ExplorerNavigation";
import { explorerHostAtom, workspaceHostAtom } from "./hosts";

// A left-button drag without modifiers; modifier clicks select instead.
class EntryMouseSensor extends MouseSensor {
  static activators = [
    {
      eventName: "onMouseDown" as const,
      handler: ({ nativeEvent: e }: { nativeEvent: MouseEvent }) => e.button === 0 && !e.ctrlKey && !e.metaKey && !e.shiftKey,
    },
  ];
}

// The drag context that spans the explorer and the workspace's tabs, both
// drawn into the places their columns keep for them.
export function ExplorerDragLayer() {
  const explorerHost = useAtomValue(explorerHostAtom);
  const workspaceHost = useAtomValue(workspaceHostAtom);
  const sensors = useSensors(
    useSensor(EntryMouseSensor, { activationConstraint: { distance: 2 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 150, tolerance: 2 } }),
  );
  return (
    <DndContext sensors={sensors}>
      {explorerHost && createPortal(<ExplorerNavigation />, explorerHost)}
      {workspaceHost && createPortal(<WorkspaceSlots />, workspaceHost)}
      <ExplorerDrops />
    </DndContext>
  );
}

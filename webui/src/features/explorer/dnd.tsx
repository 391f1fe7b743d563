import { DndContext, DragOverlay, MouseSensor, TouchSensor, useDraggable, useSensor, useSensors, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { useState, type ReactNode } from "react";
import { AREA_DROP_PREFIX, dropZone } from "@/features/workspace/operations";
import type { ExplorerEntry } from "./model";
import { useOpenEntry } from "./useOpenEntry";

// A left-button drag without modifiers; modifier clicks select instead.
class EntryMouseSensor extends MouseSensor {
  static activators = [
    {
      eventName: "onMouseDown" as const,
      handler: ({ nativeEvent: e }: { nativeEvent: MouseEvent }) => e.button === 0 && !e.ctrlKey && !e.metaKey && !e.shiftKey,
    },
  ];
}

// Explorer entries dragged into a workspace area open there (or split it).
export function ExplorerDragProvider({ children }: { children: ReactNode }) {
  const [dragging, setDragging] = useState<ExplorerEntry | undefined>();
  const open = useOpenEntry();
  const sensors = useSensors(
    useSensor(EntryMouseSensor, { activationConstraint: { distance: 2 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 150, tolerance: 2 } }),
  );
  const onDragStart = (e: DragStartEvent) => setDragging(e.active.data.current?.entry as ExplorerEntry | undefined);
  const onDragEnd = (e: DragEndEvent) => {
    setDragging(undefined);
    const entry = e.active.data.current?.entry as ExplorerEntry | undefined;
    const over = e.over;
    const item = e.active.rect.current.translated;
    if (!entry || !over || !item || !String(over.id).startsWith(AREA_DROP_PREFIX)) return;
    const slotId = String(over.id).slice(AREA_DROP_PREFIX.length);
    const zone = dropZone({ x: item.left, y: item.top }, over.rect);
    open(entry, { permanent: true, slotId, split: zone === "center" ? undefined : zone });
  };
  return (
    <DndContext sensors={sensors} onDragStart={onDragStart} onDragEnd={onDragEnd} onDragCancel={() => setDragging(undefined)}>
      {children}
      <DragOverlay dropAnimation={null}>
        {dragging && <div className="rounded-md border border-accent bg-panel px-2 py-1 text-xs shadow-lg">{dragging.label}</div>}
      </DragOverlay>
    </DndContext>
  );
}

export function useEntryDrag(entry: ExplorerEntry) {
  return useDraggable({ id: `explorer-${entry.id}`, data: { entry } });
}

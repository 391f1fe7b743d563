import { DragOverlay, useDndMonitor, useDraggable, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { useState } from "react";
import { AREA_DROP_PREFIX, dropZone } from "@/workspace/operations";
import type { ExplorerEntry } from "./model";
import { useOpenEntry } from "./useOpenEntry";

// Explorer entries dragged into a workspace area open there (or split it).
// Rendered inside the drag area (DragArea.tsx).
export function ExplorerDrops() {
  const [dragging, setDragging] = useState<ExplorerEntry | undefined>();
  const open = useOpenEntry();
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
  useDndMonitor({ onDragStart, onDragEnd, onDragCancel: () => setDragging(undefined) });
  return (
    <DragOverlay dropAnimation={null}>
      {dragging && <div className="rounded-md border border-accent bg-panel px-2 py-1 text-xs shadow-lg">{dragging.label}</div>}
    </DragOverlay>
  );
}

export function useEntryDrag(entry: ExplorerEntry) {
  return useDraggable({ id: `explorer-${entry.id}`, data: { entry } });
}

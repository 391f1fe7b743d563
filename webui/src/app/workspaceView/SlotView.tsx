import { useDroppable } from "@dnd-kit/core";
import { useMemo } from "react";
import { Group, Panel, Separator, type Layout } from "react-resizable-panels";
import { debounce } from "@/lib/debounce";
import { AreaScopeContext } from "@/hotkeys/HotkeyBinding";
import { MIN_PANEL_SIZE, shownPanelSize, type TabSlot } from "@/workspace/model";
import { AREA_DROP_PREFIX, focusArea, setPanelSize } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { TabBar } from "./TabBar";
import { TabView } from "./TabView";
import { AreaHotkeys } from "./WorkspaceHotkeys";

export const PANEL_SIZE_DEBOUNCE_MS = 200;

export function SlotView({ slot, connectionID }: { slot: TabSlot; connectionID: string }) {
  if (slot.left_or_top && slot.right_or_bottom) return <SplitView slot={slot} connectionID={connectionID} />;
  return <LeafView slot={slot} connectionID={connectionID} />;
}

function SplitView({ slot, connectionID }: { slot: TabSlot; connectionID: string }) {
  const edit = useWorkspaceEdit();
  const first = slot.left_or_top!;
  const second = slot.right_or_bottom!;
  const store = useMemo(
    () =>
      debounce((layout: Layout) => {
        for (const [id, size] of Object.entries(layout)) edit(setPanelSize(id, Math.round(size * 100) / 100));
      }, PANEL_SIZE_DEBOUNCE_MS, { writes: true }),
    [edit],
  );
  const size = (s: TabSlot) => {
    const v = shownPanelSize(s.panel_size);
    return v === undefined ? "50" : String(v);
  };
  return (
    <Group
      orientation={slot.direction === "vertical" ? "vertical" : "horizontal"}
      className="h-full w-full"
      onLayoutChanged={(layout, meta) => {
        if (meta?.isUserInteraction) store(layout);
      }}
    >
      <Panel id={first.id} defaultSize={size(first)} minSize={String(MIN_PANEL_SIZE)}>
        <SlotView slot={first} connectionID={connectionID} />
      </Panel>
      <Separator className="bg-border hover:bg-accent data-[orientation]:p-0" style={{ flexBasis: 1 }} />
      <Panel id={second.id} defaultSize={size(second)} minSize={String(MIN_PANEL_SIZE)}>
        <SlotView slot={second} connectionID={connectionID} />
      </Panel>
    </Group>
  );
}

function LeafView({ slot, connectionID }: { slot: TabSlot; connectionID: string }) {
  const edit = useWorkspaceEdit();
  const active = slot.tabs?.find((t) => t.active);
  const { setNodeRef, isOver } = useDroppable({ id: AREA_DROP_PREFIX + slot.id });
  return (
    <AreaScopeContext.Provider value={{ focused: slot.focused, inOverlayPanel: false }}>
      <div
        ref={setNodeRef}
        data-drop-target={isOver || undefined}
        data-testid="tab-slot"
        data-focused={slot.focused}
        className="flex h-full w-full flex-col data-[drop-target]:ring-2 data-[drop-target]:ring-inset data-[drop-target]:ring-accent"
        onMouseDownCapture={() => !slot.focused && edit(focusArea(slot.id))}
      >
        <AreaHotkeys slot={slot} />
        <TabBar slot={slot} />
        <div className="min-h-0 flex-1 bg-bg">{active && <TabView key={active.id} tab={active} slot={slot} connectionID={connectionID} />}</div>
      </div>
    </AreaScopeContext.Provider>
  );
}

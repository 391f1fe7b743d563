import { DndContext, PointerSensor, useSensor, useSensors, type DragEndEvent, DragOverlay, type DragStartEvent } from "@dnd-kit/core";
import { SortableContext, horizontalListSortingStrategy, useSortable } from "@dnd-kit/sortable";
import * as Popover from "@radix-ui/react-popover";
import { useLayoutEffect, useRef, useState } from "react";
import { IconChevronDown, IconSplit, IconX } from "@/components/icons";
import { Input, Kbd, Tooltip, cn } from "@/components/ui";
import { isMac, shortcutText } from "@/hotkeys/hotkeys";
import { showContextMenu } from "@/lib/contextMenu";
import { debounce } from "@/lib/debounce";
import type { SplitLocation, Tab, TabSlot } from "@/workspace/model";
import {
  activateTab,
  makeTabPermanent,
  reorderTab,
  splitActiveTab,
} from "@/workspace/operations";
import { useRouteRegistry } from "@/workspace/routeRegistry";
import { useAtomValue } from "jotai";
import { runningActivityTabsAtom, useWorkspaceEdit } from "@/workspace/store";
import { searchTabs } from "./tabSearch";
import { useCloseTab, useCloseTabs } from "./useCloseTab";

function TabIcon({ tab }: { tab: Tab }) {
  const icon = useRouteRegistry().get(tab.route)?.icon;
  if (typeof icon === "function") return icon({ route: tab.route, params: tab.params, activeChildRoute: tab.active_child_route });
  return icon ?? <span className="inline-block h-4 w-4 rounded-sm bg-muted/40" />;
}

export const SPLIT_ITEMS: { location: SplitLocation; label: string; hotkey: string }[] = [
  { location: "right", label: "Split right", hotkey: "Meta+k, ArrowRight" },
  { location: "left", label: "Split left", hotkey: "Meta+k, ArrowLeft" },
  { location: "bottom", label: "Split bottom", hotkey: "Meta+k, ArrowDown" },
  { location: "top", label: "Split top", hotkey: "Meta+k, ArrowUp" },
];

export function TabBar({ slot }: { slot: TabSlot }) {
  const edit = useWorkspaceEdit();
  const tabs = slot.tabs ?? [];
  const scroller = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState(false);
  const [dragging, setDragging] = useState<Tab | undefined>();
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 5 } }));
  const active = tabs.find((t) => t.active);

  // Before the frame is painted, and again once the overflow list has taken its
  // room: a tab just opened shows in the same frame, and no tab moves after it
  // was painted (a click right after would land beside the tab it aimed at).
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const check = () => {
      setOverflow(el.scrollWidth > el.clientWidth + 1);
      const activeEl = el.querySelector<HTMLElement>('[data-active="true"]');
      if (activeEl) {
        const l = activeEl.offsetLeft;
        const r = l + activeEl.offsetWidth;
        if (l < el.scrollLeft || r > el.scrollLeft + el.clientWidth) activeEl.scrollIntoView({ block: "nearest", inline: "nearest" });
      }
    };
    check();
    // At once at most once a second; a resize sooner than that is checked
    // 200 ms after the last one.
    let last = 0;
    const checkSoon = debounce(() => {
      last = Date.now();
      check();
    }, 200);
    const ro = new ResizeObserver(() => {
      checkSoon.cancel();
      const now = Date.now();
      if (now - last >= 1000) {
        last = now;
        check();
      } else {
        checkSoon();
      }
    });
    ro.observe(el);
    return () => {
      ro.disconnect();
      checkSoon.cancel();
    };
  }, [tabs.length, active?.id, overflow]);

  const onDragStart = (e: DragStartEvent) => setDragging(tabs.find((t) => t.id === e.active.id));
  const onDragEnd = (e: DragEndEvent) => {
    setDragging(undefined);
    if (!e.over || e.active.id === e.over.id) return;
    const from = tabs.findIndex((t) => t.id === e.active.id);
    const to = tabs.findIndex((t) => t.id === e.over!.id);
    if (from >= 0 && to >= 0) edit(reorderTab(slot.id, from, to));
  };

  return (
    <div className="flex h-9 shrink-0 items-stretch border-b border-border bg-panel" data-testid="tab-bar">
      <div
        ref={scroller}
        role="tablist"
        aria-label="Tabs"
        className="flex min-w-0 flex-1 items-stretch overflow-x-auto [scrollbar-width:none]"
        onWheel={(e) => {
          if (scroller.current && e.deltaY !== 0) scroller.current.scrollLeft += e.deltaY;
        }}
      >
        <DndContext sensors={sensors} onDragStart={onDragStart} onDragEnd={onDragEnd} onDragCancel={() => setDragging(undefined)}>
          <SortableContext items={tabs.map((t) => t.id)} strategy={horizontalListSortingStrategy}>
            {tabs.map((tab) => (
              <SortableTab key={tab.id} tab={tab} slot={slot} />
            ))}
          </SortableContext>
          <DragOverlay>{dragging ? <TabChip tab={dragging} focused floating /> : null}</DragOverlay>
        </DndContext>
      </div>
      {overflow && <OverflowList slot={slot} />}
      <SplitMenu slot={slot} />
    </div>
  );
}

function SortableTab({ tab, slot }: { tab: Tab; slot: TabSlot }) {
  const edit = useWorkspaceEdit();
  const close = useCloseTab();
  const several = useCloseTabs();
  const { listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: tab.id });
  const running = useAtomValue(runningActivityTabsAtom).has(tab.id);
  const style = transform ? { transform: `translate3d(${transform.x}px, 0, 0)`, transition } : { transition };
  const mod = isMac ? "⌘" : "Ctrl";
  const onContextMenu = (e: React.MouseEvent) =>
    showContextMenu(e, [
      { label: "Close", shortcut: "CmdOrCtrl+W", handler: () => close(slot.id, tab) },
      { label: "Close Others", shortcut: "CmdOrCtrl+Shift+T", handler: () => several.closeOthers(slot.id, tab.id) },
      { isSeparator: true },
      { label: "Close to the Left", handler: () => several.closeToSide(slot.id, tab.id, "left") },
      { label: "Close to the Right", handler: () => several.closeToSide(slot.id, tab.id, "right") },
      { isSeparator: true },
      { label: `Close All [${mod}+K W]`, handler: () => several.closeAll(slot.id) },
    ]);
  const activate = () => edit(activateTab(slot.id, tab.id));
  return (
    <div ref={setNodeRef} role="presentation" style={style} {...listeners} className={cn(isDragging && "opacity-40")}>
      <TabChip
        tab={tab}
        focused={slot.focused}
        running={running}
        tabProps={{
          onClick: activate,
          onKeyDown: (e) => {
            if (e.key !== "Enter" && e.key !== " ") return;
            e.preventDefault();
            activate();
          },
          onDoubleClick: () => tab.temporary_open && edit(makeTabPermanent(tab.id)),
          onContextMenu,
        }}
        onClose={() => close(slot.id, tab)}
      />
    </div>
  );
}

interface TabChipProps {
  tab: Tab;
  focused: boolean;
  floating?: boolean;
  running?: boolean;
  tabProps?: Pick<React.HTMLAttributes<HTMLDivElement>, "onClick" | "onKeyDown" | "onDoubleClick" | "onContextMenu">;
  onClose?: () => void;
}

// A tab of the bar: the tab itself and, beside it, its close button (a button of
// its own so that the keyboard reaches it).
function TabChip({ tab, focused, floating, running, tabProps, onClose }: TabChipProps) {
  return (
    <div
      role="presentation"
      data-testid="tab"
      data-active={tab.active}
      data-preview={tab.temporary_open}
      className={cn(
        "group relative flex h-9 max-w-56 cursor-pointer select-none items-center border-r border-border text-sm",
        tab.active ? "bg-bg text-fg" : "text-muted hover:bg-raised hover:text-fg",
        floating && "rounded-md border bg-raised shadow-lg",
      )}
    >
      <div
        role="tab"
        aria-selected={tab.active}
        tabIndex={floating ? -1 : 0}
        className={cn("flex h-full min-w-0 items-center gap-2 pl-3 focus-visible:outline-2 focus-visible:outline-accent", !onClose && "pr-3")}
        {...tabProps}
      >
        <span className="shrink-0 text-muted">
          <TabIcon tab={tab} />
        </span>
        <span className={cn("truncate", tab.temporary_open && "italic")}>{tab.label || "?"}</span>
        {running && (
          <span className="flex gap-0.5" aria-label="Activity running">
            {[0, 1, 2].map((i) => (
              <span key={i} className="activity-dot h-1 w-1 rounded-full bg-accent" />
            ))}
          </span>
        )}
      </div>
      {onClose && (
        <button
          aria-label={`Close tab ${tab.label || ""}`.trim()}
          className="mx-1.5 rounded p-0.5 opacity-0 hover:bg-border focus-visible:opacity-100 group-hover:opacity-100"
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            onClose();
          }}
        >
          <IconX width={12} height={12} />
        </button>
      )}
      {tab.active && <span className={cn("absolute inset-x-0 bottom-0 h-0.5", focused ? "bg-accent" : "bg-muted/50")} />}
    </div>
  );
}

function SplitMenu({ slot }: { slot: TabSlot }) {
  const edit = useWorkspaceEdit();
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip content="Split pane" suppressed={open}>
        <Popover.Trigger asChild>
          <button aria-label="Split pane" className="flex w-9 items-center justify-center text-muted hover:bg-raised hover:text-fg">
            <IconSplit />
          </button>
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="z-50 w-60 rounded-md border border-border bg-panel p-1 shadow-xl">
          {SPLIT_ITEMS.map((item) => (
            <button
              key={item.location}
              className="flex w-full items-center justify-between rounded px-2 py-1.5 text-sm hover:bg-raised"
              onClick={() => {
                setOpen(false);
                edit(splitActiveTab(slot.id, item.location));
              }}
            >
              {item.label}
              <Kbd>{shortcutText(item.hotkey).replace(" ", " + ")}</Kbd>
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function OverflowList({ slot }: { slot: TabSlot }) {
  const edit = useWorkspaceEdit();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const found = searchTabs(slot.tabs ?? [], text);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button aria-label="All tabs" className="flex w-8 items-center justify-center text-muted hover:bg-raised hover:text-fg">
          <IconChevronDown />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="z-50 w-64 rounded-md border border-border bg-panel p-1 shadow-xl">
          <Input autoFocus placeholder="Search..." value={text} onChange={(e) => setText(e.target.value)} className="mb-1 h-8" />
          <div className="max-h-72 overflow-y-auto">
            {found.length === 0 && <div className="px-2 py-1.5 text-sm text-muted">Nothing found</div>}
            {found.map((t) => (
              <button
                key={t.id}
                className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-raised"
                onClick={() => {
                  setOpen(false);
                  edit(activateTab(slot.id, t.id));
                }}
              >
                <TabIcon tab={t} />
                <span className="truncate">{t.label || "?"}</span>
              </button>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

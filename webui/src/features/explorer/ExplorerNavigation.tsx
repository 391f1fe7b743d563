import { useQueryClient } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useAtomValue } from "jotai";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { invalidateConnectionLists } from "@/api/cache";
import { stringifyJson } from "@/lib/json";
import { BulkDeleteDialog } from "./bulkDelete/BulkDeleteDialog";
import { itemFromExplorerId, type BulkDeleteItem } from "./bulkDelete/model";
import { errorMessage } from "@/api/apiClient";
import { useConnections } from "@/features/connections";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useConnectionUiSetting } from "@/api/useUiSetting";
import { viewStateAtom } from "@/workspace/store";
import { useOpenTabRequest } from "@/workspace/useOpenTabRequest";
import { activeTab, findFocusedSlot, leaves } from "@/workspace/tree";
import { showContextMenu } from "@/lib/contextMenu";
import { saveFileDialog, writeClipboardText, writeTextFile } from "@/shell/bridge";
import { currentConnectionIDAtom, jetStreamEnabledAtom } from "@/state/atoms";
import { entryMenu, type MenuActions } from "./explorerMenu";
import { ExplorerRowView } from "./ExplorerRowView";
import { ExplorerSearch, ExplorerToolbar } from "./ExplorerToolbar";
import {
  buildRows,
  clickSelection,
  contextSelection,
  EMPTY_SELECTION,
  entryTabKey,
  SECTION_ORDER,
  selectionAfterTabs,
  type ExplorerEntry,
  type ExplorerRow,
  type OpenedByClick,
  type SectionKey,
  type Selection,
} from "./model";
import { useExplorerRefresh, useExplorerSections } from "./useExplorerData";
import { useOpenEntry } from "./useOpenEntry";
import { fetchRawStreamConfig } from "@/features/streams";
import { useDebounced } from "@/lib/useDebounced";

export const EXPLORER_ROW_HEIGHT = 20;
export const EXPLORER_OVERSCAN = 25;
const SEARCH_DEBOUNCE_MS = 300;
const MENU_CLICK_GUARD_MS = 300;

const EXPANDED_KEYS: Record<SectionKey, string> = {
  streams: "navigation.streams_expanded",
  kvs: "navigation.kvs_expanded",
  objectstores: "navigation.objectstores_expanded",
  microservices: "navigation.microservices_expanded",
};

function useExpanded(connectionID: string | undefined) {
  const streams = useConnectionUiSetting(connectionID, EXPANDED_KEYS.streams, "true");
  const kvs = useConnectionUiSetting(connectionID, EXPANDED_KEYS.kvs, "true");
  const objectstores = useConnectionUiSetting(connectionID, EXPANDED_KEYS.objectstores, "true");
  const microservices = useConnectionUiSetting(connectionID, EXPANDED_KEYS.microservices, "true");
  const settings = { streams, kvs, objectstores, microservices };
  const expanded = useSectionFlags(SECTION_ORDER.map((k) => settings[k].value !== "false"));
  // The control waits for the stored flag, as the theme's does.
  const read = useSectionFlags(SECTION_ORDER.map((k) => settings[k].loaded));
  const toggle = (k: SectionKey) => {
    if (read[k]) settings[k].setValue(expanded[k] ? "false" : "true");
  };
  return { expanded, read, toggle };
}

// One flag per section, in SECTION_ORDER; the same object while the flags stay
// the same, so the rows are not rebuilt on every render.
function useSectionFlags(flags: boolean[]): Record<SectionKey, boolean> {
  const flagText = flags.join();
  return useMemo(() => Object.fromEntries(SECTION_ORDER.map((k, i) => [k, flagText.split(",")[i] === "true"])) as Record<SectionKey, boolean>, [flagText]);
}

// The explorer of the current connection: fixed entries and the four sections.
export function ExplorerNavigation() {
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const js = useAtomValue(jetStreamEnabledAtom);
  const qc = useQueryClient();
  const [searchShown, setSearchShown] = useState(false);
  const [search, setSearch] = useState("");
  const debounced = useDebounced(search, SEARCH_DEBOUNCE_MS);
  const sections = useExplorerSections(connectionID, debounced);
  const { expanded, read, toggle } = useExpanded(connectionID);
  const rows = useMemo(() => buildRows(sections, expanded, read, js), [sections, expanded, read, js]);
  const listsFetching = SECTION_ORDER.some((k) => sections[k].loading);
  const { refresh, spinning } = useExplorerRefresh(connectionID, listsFetching);
  const [selection, setSelection] = useState<Selection>(EMPTY_SELECTION);
  const [deleting, setDeleting] = useState<BulkDeleteItem[] | undefined>();
  const menuOpenedAt = useRef(0);
  const openEntry = useOpenEntry();
  const openTabRequest = useOpenTabRequest();
  const record = useConnections().data?.find((c) => c.id === connectionID);
  const work = record?.work_connection;
  const viewState = useAtomValue(viewStateAtom);
  const focused = viewState ? findFocusedSlot(viewState.tab_slots) : undefined;
  const current = focused ? activeTab(focused) : undefined;
  const openTabKeys = useMemo(
    () => new Set(viewState ? leaves(viewState.tab_slots).flatMap((s) => (s.tabs ?? []).map((t) => entryTabKey(t.route, t.route_instance_id))) : []),
    [viewState],
  );
  // The entry a plain click selected and opened: it stops being selected when
  // its tab is closed.
  const openedByClick = useRef<OpenedByClick | undefined>(undefined);
  useEffect(() => {
    const next = selectionAfterTabs(selection, openedByClick.current, openTabKeys);
    openedByClick.current = next.opened;
    if (next.selection !== selection) setSelection(next.selection);
  }, [selection, openTabKeys]);

  const order = useMemo(() => rows.flatMap((r) => (r.kind === "entry" && r.entry.selectable ? [r.entry.id] : [])), [rows]);
  const onEntryClick = (entry: ExplorerEntry, e: React.MouseEvent) => {
    if (e.button !== 0 || performance.now() - menuOpenedAt.current < MENU_CLICK_GUARD_MS) return;
    const toggleKey = e.ctrlKey || e.metaKey;
    if (entry.selectable) setSelection((s) => clickSelection(s, entry.id, { toggle: toggleKey, range: e.shiftKey }, order));
    if (toggleKey || e.shiftKey) {
      openedByClick.current = undefined;
      return;
    }
    openedByClick.current = entry.selectable ? { id: entry.id, tabKey: entryTabKey(entry.route, entry.routeInstanceId), seenOpen: false } : undefined;
    openEntry(entry);
  };

  const actions: MenuActions = {
    openTab: openTabRequest,
    copyText: (text) => void writeClipboardText(text).catch(() => toast.error("Could not copy to the clipboard")),
    copyConfig: async (kind, name) => {
      try {
        const config = await fetchRawStreamConfig(connectionID!, name, kind);
        await writeClipboardText(stringifyJson(config, 2));
      } catch (err) {
        toast.error(errorMessage(err, "Could not copy the configuration"));
      }
    },
    saveConfig: async (kind, name) => {
      try {
        const config = await fetchRawStreamConfig(connectionID!, name, kind);
        const path = await saveFileDialog({
          title: kind === "stream" ? "Save Stream Config" : "Save KV Bucket Config",
          defaultPath: `${kind === "stream" ? "stream" : "kv"}-${name}.json`,
          filters: [{ name: "JSON", extensions: ["json"] }],
        });
        if (path) await writeTextFile(path, stringifyJson(config, 2));
      } catch (err) {
        toast.error(errorMessage(err, "Could not save the configuration"));
      }
    },
    deleteSelection: () => undefined,
  };

  const onEntryMenu = (entry: ExplorerEntry, e: React.MouseEvent) => {
    e.preventDefault();
    if (!entry.selectable) return;
    const sel = contextSelection(selection, entry.id);
    const items = entryMenu(entry, {
      ...actions,
      deleteSelection: () => setDeleting([...sel.ids].flatMap((id) => itemFromExplorerId(id) ?? [])),
    }, { isContext: !!work?.context_connection, name: work?.context_name || undefined });
    if (items.length === 0) return;
    setSelection(sel);
    menuOpenedAt.current = performance.now();
    showContextMenu(e, items);
  };

  const clearSelection = useCallback(() => setSelection(EMPTY_SELECTION), []);

  // Stable handlers for the memoised rows; they call the latest closures.
  const handlers = useRef({ onEntryClick, onEntryMenu, openEntry, toggle });
  useEffect(() => {
    handlers.current = { onEntryClick, onEntryMenu, openEntry, toggle };
  });
  const stable = useMemo<RowHandlers>(
    () => ({
      click: (entry: ExplorerEntry, e: React.MouseEvent) => handlers.current.onEntryClick(entry, e),
      menu: (entry: ExplorerEntry, e: React.MouseEvent) => handlers.current.onEntryMenu(entry, e),
      doubleClick: (entry: ExplorerEntry) => handlers.current.openEntry(entry, { permanent: true }),
      toggle: (k: SectionKey) => handlers.current.toggle(k),
    }),
    [],
  );

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="explorer">
      {js && (
        <>
          <HotkeyBinding
            hotkey="Shift + s"
            description="Create Stream"
            global
            onPress={() => openTabRequest({ route: "stream-form", routeInstanceId: "new", label: "Create Stream", activeChildRoute: { route: "create" } })}
          />
          <HotkeyBinding
            hotkey="Shift + k"
            description="Create KV bucket"
            global
            onPress={() => openTabRequest({ route: "kv-form", routeInstanceId: "new", label: "Create KV Bucket", activeChildRoute: { route: "create" } })}
          />
        </>
      )}
      <ExplorerToolbar jetStreamEnabled={js} searchShown={searchShown} onToggleSearch={() => setSearchShown((s) => !s)} onRefresh={refresh} spinning={spinning} />
      {searchShown && <ExplorerSearch value={search} onChange={setSearch} />}
      <ExplorerList
        rows={rows}
        selectedIds={selection.ids}
        activeRoute={current?.route}
        activeInstanceId={current?.route_instance_id}
        handlers={stable}
        onClearSelection={clearSelection}
      />
      {deleting && connectionID && (
        <BulkDeleteDialog
          connectionID={connectionID}
          items={deleting}
          open
          onOpenChange={(o) => {
            if (o) return;
            setDeleting(undefined);
            setSelection(EMPTY_SELECTION);
          }}
          onDeleted={() => {
            refresh();
            void invalidateConnectionLists(qc, connectionID);
          }}
        />
      )}
    </div>
  );
}

interface RowHandlers {
  click: (entry: ExplorerEntry, e: React.MouseEvent) => void;
  menu: (entry: ExplorerEntry, e: React.MouseEvent) => void;
  doubleClick: (entry: ExplorerEntry) => void;
  toggle: (k: SectionKey) => void;
}

interface ListProps {
  rows: ExplorerRow[];
  selectedIds: ReadonlySet<string>;
  activeRoute: string | undefined;
  activeInstanceId: string | undefined;
  handlers: RowHandlers;
  onClearSelection: () => void;
}

// The rows in view. A scroll step renders this list alone, not the explorer
// around it with its queries and settings.
const ExplorerList = memo(function ExplorerList({ rows, selectedIds, activeRoute, activeInstanceId, handlers, onClearSelection }: ListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => EXPLORER_ROW_HEIGHT,
    overscan: EXPLORER_OVERSCAN,
  });
  return (
    // A click on empty space of the list clears the selection.
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions
    <div ref={scroller} className="min-h-0 flex-1 overflow-auto pb-4" data-testid="explorer-list" onClick={(e) => e.target === e.currentTarget && onClearSelection()}>
      {/* Its height is set, so what changes inside never lays out or paints the page around it. */}
      <div role="tree" aria-label="Explorer" className="relative w-full [contain:strict]" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <ExplorerRowView
              key={row.kind === "entry" ? row.entry.id : `${row.kind}-${row.section}`}
              row={row}
              top={item.start}
              height={EXPLORER_ROW_HEIGHT}
              selected={row.kind === "entry" && selectedIds.has(row.entry.id)}
              active={row.kind === "entry" && row.entry.route === activeRoute && row.entry.routeInstanceId === activeInstanceId}
              onToggleSection={handlers.toggle}
              onClick={handlers.click}
              onDoubleClick={handlers.doubleClick}
              onContextMenu={handlers.menu}
            />
          );
        })}
      </div>
    </div>
  );
});

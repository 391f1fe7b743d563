// The explorer's rows: fixed entries, then one section per kind of object with
// its header, its placeholder or its entries; and the selection over them.
import type { ObjectStoreDTO, StreamDTO } from "@/api/types";

export type SectionKey = "streams" | "kvs" | "objectstores" | "microservices";
export type EntryIcon = "dashboard" | "servers" | "account" | "stream" | "mirror" | "sealed" | "kv" | "kvMirror" | "objectstore" | "service";

export interface ExplorerEntry {
  id: string;
  label: string;
  route: string;
  routeInstanceId: string;
  childRoute: { route: string; route_instance_id?: string };
  icon?: EntryIcon;
  note?: string;
  selectable: boolean;
}

export type ExplorerRow =
  | { kind: "entry"; entry: ExplorerEntry; section?: SectionKey }
  // `toggleable` once the stored expanded flag is read: a toggle before then
  // would store the opposite of the flag shown.
  | { kind: "header"; section: SectionKey; label: string; count: string; loading: boolean; expanded: boolean; toggleable: boolean }
  | { kind: "placeholder"; section: SectionKey; text: string };

export const SECTION_LABELS: Record<SectionKey, string> = {
  streams: "Streams",
  kvs: "KV Buckets",
  objectstores: "Object Buckets",
  microservices: "Services",
};

export const SECTION_ORDER: SectionKey[] = ["streams", "kvs", "objectstores", "microservices"];

// The sections that list JetStream objects. Micro services are core NATS: they
// answer on accounts without JetStream.
export const needsJetStream = (key: SectionKey) => key !== "microservices";

export const FIXED_ENTRIES: ExplorerEntry[] = [
  { id: "dashboard", label: "Dashboard", route: "dashboard", routeInstanceId: "dashboard", childRoute: { route: "overview" }, icon: "dashboard", selectable: false },
  { id: "servers", label: "Servers", route: "servers", routeInstanceId: "servers", childRoute: { route: "list" }, icon: "servers", selectable: false },
  {
    id: "accountInfo",
    label: "Account",
    route: "accountInfo",
    routeInstanceId: "accountInfo",
    childRoute: { route: "overview", route_instance_id: "overview" },
    icon: "account",
    selectable: false,
  },
];

export interface SectionState {
  entries: ExplorerEntry[];
  total: number;
  loading: boolean;
  error: boolean;
  loaded: boolean;
}

// "(12)", or "(2500/3000)" when the list holds fewer than the total.
export function countText(loaded: number, total: number): string {
  return loaded < total ? `(${loaded}/${total})` : `(${loaded})`;
}

// `expandedRead`: whether each section's stored expanded flag has been read.
export function buildRows(
  sections: Record<SectionKey, SectionState>,
  expanded: Record<SectionKey, boolean>,
  expandedRead: Record<SectionKey, boolean>,
  jetStreamEnabled: boolean | undefined,
): ExplorerRow[] {
  const rows: ExplorerRow[] = FIXED_ENTRIES.map((entry) => ({ kind: "entry", entry }));
  for (const key of SECTION_ORDER) {
    const s = sections[key];
    const jetStream = needsJetStream(key) ? jetStreamEnabled : true;
    rows.push({
      kind: "header",
      section: key,
      label: SECTION_LABELS[key],
      count: s.loaded ? countText(s.entries.length, s.total) : "",
      loading: s.loading || jetStream === undefined,
      expanded: expanded[key],
      toggleable: expandedRead[key],
    });
    if (!expanded[key]) continue;
    if (jetStream === false) rows.push({ kind: "placeholder", section: key, text: "JetStream is disabled" });
    else if (s.error) rows.push({ kind: "placeholder", section: key, text: "Failed to load" });
    else if (s.loaded && s.entries.length === 0) rows.push({ kind: "placeholder", section: key, text: " Nothing found" });
    else for (const entry of uniqueEntries(s.entries)) rows.push({ kind: "entry", entry, section: key });
  }
  return rows;
}

// Each entry once: its identifier keys its row, and a row drawn twice under one
// key is one the list cannot take away again.
function uniqueEntries(entries: ExplorerEntry[]): ExplorerEntry[] {
  const seen = new Set<string>();
  return entries.filter((e) => !seen.has(e.id) && !!seen.add(e.id));
}

const note = (replicas: number | undefined, storage: string | undefined) =>
  `R${replicas ?? 1}/${(storage ?? "").charAt(0).toUpperCase()}`;

export function streamEntry(s: StreamDTO): ExplorerEntry {
  const c = s.config;
  return {
    id: `stream-${c.name}`,
    label: c.name,
    route: "stream",
    routeInstanceId: c.name,
    childRoute: { route: "messages" },
    icon: c.mirror ? "mirror" : c.sealed ? "sealed" : "stream",
    note: note(c.num_replicas, c.storage),
    selectable: true,
  };
}

export function kvEntry(s: StreamDTO): ExplorerEntry {
  const c = s.config;
  return {
    id: `kv-${c.name}`,
    label: c.name,
    route: "kv",
    routeInstanceId: c.name,
    childRoute: { route: "content" },
    icon: c.mirror ? "kvMirror" : "kv",
    note: note(c.num_replicas, c.storage),
    selectable: true,
  };
}

export function objectStoreEntry(o: ObjectStoreDTO): ExplorerEntry {
  return {
    id: `objectstore-${o.bucket}`,
    label: o.bucket,
    route: "objectStore",
    routeInstanceId: o.bucket,
    childRoute: { route: "content" },
    icon: "objectstore",
    note: note(o.replicas, o.storage),
    selectable: true,
  };
}

export function serviceEntry(name: string): ExplorerEntry {
  return { id: `microservice-${name}`, label: name, route: "microservice", routeInstanceId: name, childRoute: { route: "instances" }, icon: "service", selectable: true };
}

export interface Selection {
  ids: ReadonlySet<string>;
  last?: string;
}

export const EMPTY_SELECTION: Selection = { ids: new Set() };

// A click on a selectable entry: alone it selects only that entry; with Control
// or Command it toggles it; with Shift it adds the entries between the last
// clicked one and this one, in display order.
export function clickSelection(sel: Selection, id: string, mods: { toggle: boolean; range: boolean }, order: string[]): Selection {
  if (mods.range && sel.last !== undefined) {
    const a = order.indexOf(sel.last);
    const b = order.indexOf(id);
    if (a >= 0 && b >= 0) {
      const [from, to] = a < b ? [a, b] : [b, a];
      return { ids: new Set([...sel.ids, ...order.slice(from, to + 1)]), last: id };
    }
  }
  if (mods.toggle) {
    const ids = new Set(sel.ids);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    return { ids, last: id };
  }
  return { ids: new Set([id]), last: id };
}

// The selection a context menu acts on: an entry outside it becomes the only one.
export function contextSelection(sel: Selection, id: string): Selection {
  return sel.ids.has(id) ? sel : { ids: new Set([id]), last: id };
}

// What a plain click opened: the entry it selected alone and whether its tab
// has been seen open since.
export interface OpenedByClick {
  id: string;
  tabKey: string;
  seenOpen: boolean;
}

export const entryTabKey = (route: string, instance: string) => `${route}\u0000${instance}`;

// The selection once the open tabs changed: an entry a plain click selected
// alone stops being selected when its tab, once open, is closed.
export function selectionAfterTabs(
  sel: Selection,
  opened: OpenedByClick | undefined,
  openTabKeys: ReadonlySet<string>,
): { selection: Selection; opened: OpenedByClick | undefined } {
  if (!opened) return { selection: sel, opened };
  if (openTabKeys.has(opened.tabKey)) return { selection: sel, opened: opened.seenOpen ? opened : { ...opened, seenOpen: true } };
  if (!opened.seenOpen) return { selection: sel, opened };
  const alone = sel.ids.size === 1 && sel.ids.has(opened.id);
  return { selection: alone ? EMPTY_SELECTION : sel, opened: undefined };
}

import { describe, expect, it } from "vitest";
import type { StreamDTO } from "@/api/types";
import { buildRows, clickSelection, contextSelection, countText, EMPTY_SELECTION, entryTabKey, selectionAfterTabs, streamEntry, type SectionKey, type SectionState } from "./model";

const section = (names: string[], patch: Partial<SectionState> = {}): SectionState => ({
  entries: names.map((n) => streamEntry({ config: { name: n }, state: { messages: 0, bytes: 0 } })),
  total: names.length,
  loading: false,
  error: false,
  loaded: true,
  ...patch,
});
const all = (s: SectionState): Record<SectionKey, SectionState> => ({ streams: s, kvs: s, objectstores: s, microservices: s });
const open = { streams: true, kvs: true, objectstores: true, microservices: true };
const read = open;

describe("explorer rows", () => {
  it("shows the disabled notice in every expanded JetStream section without JetStream, and the services all the same", () => {
    const sections = { ...all(section([], { loaded: false })), microservices: section(["billing"]) };
    const rows = buildRows(sections, { ...open, kvs: false }, read, false);
    const placeholders = rows.filter((r) => r.kind === "placeholder").map((r) => r.kind === "placeholder" && r.section);
    expect(placeholders).toEqual(["streams", "objectstores"]);
    expect(rows.some((r) => r.kind === "placeholder" && r.text !== "JetStream is disabled")).toBe(false);
    expect(rows.filter((r) => r.kind === "entry" && r.section === "microservices").map((r) => r.kind === "entry" && r.entry.label)).toEqual(["billing"]);
  });

  it.each([
    [{ error: true }, "Failed to load"],
    [{}, " Nothing found"],
  ])("shows %j as %j", (patch, text) => {
    const rows = buildRows(all(section([], patch)), open, read, true);
    expect(rows.find((r) => r.kind === "placeholder")).toMatchObject({ text });
  });

  it("draws an entry a list holds twice once", () => {
    const rows = buildRows(all(section(["ORDERS", "ORDERS_mirror", "ORDERS_mirror"])), open, read, true);
    const streams = rows.filter((r) => r.kind === "entry" && r.section === "streams").map((r) => r.kind === "entry" && r.entry.id);
    expect(streams).toEqual(["stream-ORDERS", "stream-ORDERS_mirror"]);
  });

  it("counts loaded entries against the total", () => {
    expect(countText(2500, 3000)).toBe("(2500/3000)");
    expect(countText(3, 3)).toBe("(3)");
    const rows = buildRows(all(section(["a", "b"], { total: 5 })), open, read, true);
    expect(rows.find((r) => r.kind === "header")).toMatchObject({ label: "Streams", count: "(2/5)", loading: false });
  });

  it("lets a section be collapsed or expanded only once its stored flag is read", () => {
    const headers = buildRows(all(section(["a"])), open, { ...read, kvs: false }, true).filter((r) => r.kind === "header");
    expect(headers.map((r) => r.kind === "header" && r.toggleable)).toEqual([true, false, true, true]);
  });

  it("spins while the JetStream state is unknown, except over the services", () => {
    const headers = buildRows(all(section(["a"])), open, read, undefined).filter((r) => r.kind === "header");
    expect(headers.map((r) => r.kind === "header" && r.loading)).toEqual([true, true, true, false]);
  });

  it.each([
    [{ name: "m", mirror: { name: "x" }, num_replicas: 3, storage: "memory" }, "mirror", "R3/M"],
    [{ name: "s", sealed: true, storage: "file" }, "sealed", "R1/F"],
    [{ name: "p", storage: "file" }, "stream", "R1/F"],
  ])("gives stream %j the icon %s and the note %s", (config, icon, note) => {
    const e = streamEntry({ config, state: { messages: 0, bytes: 0 } } as StreamDTO);
    expect([e.id, e.icon, e.note]).toEqual([`stream-${config.name}`, icon, note]);
  });
});

describe("explorer selection", () => {
  const order = ["stream-a", "stream-b", "kv-x", "kv-y", "objectstore-o"];
  const none = { toggle: false, range: false };

  it("selects one entry on a plain click and toggles with Control", () => {
    let s = clickSelection(EMPTY_SELECTION, "stream-a", none, order);
    s = clickSelection(s, "kv-x", { toggle: true, range: false }, order);
    expect([...s.ids]).toEqual(["stream-a", "kv-x"]);
    s = clickSelection(s, "stream-a", { toggle: true, range: false }, order);
    expect([...s.ids]).toEqual(["kv-x"]);
    expect([...clickSelection(s, "kv-y", none, order).ids]).toEqual(["kv-y"]);
  });

  it("adds a range across sections with Shift", () => {
    let s = clickSelection(EMPTY_SELECTION, "stream-b", none, order);
    s = clickSelection(s, "objectstore-o", { toggle: false, range: true }, order);
    expect([...s.ids].sort()).toEqual(["kv-x", "kv-y", "objectstore-o", "stream-b"]);
    s = clickSelection(clickSelection(EMPTY_SELECTION, "kv-y", none, order), "stream-a", { toggle: false, range: true }, order);
    expect([...s.ids].sort()).toEqual(["kv-x", "kv-y", "stream-a", "stream-b"]);
  });

  it("makes an unselected entry the only one for a context menu", () => {
    const s = clickSelection(clickSelection(EMPTY_SELECTION, "stream-a", none, order), "kv-x", { toggle: true, range: false }, order);
    expect(contextSelection(s, "kv-x")).toBe(s);
    expect([...contextSelection(s, "kv-y").ids]).toEqual(["kv-y"]);
  });
});

describe("selection and closed tabs", () => {
  const key = entryTabKey("stream", "ORDERS");
  const one = { ids: new Set(["stream-ORDERS"]), last: "stream-ORDERS" };
  const opened = { id: "stream-ORDERS", tabKey: key, seenOpen: false };

  it("keeps the entry selected until its tab was open, then drops it when the tab is closed", () => {
    let r = selectionAfterTabs(one, opened, new Set());
    expect(r.selection).toBe(one);
    r = selectionAfterTabs(one, r.opened, new Set([key]));
    expect(r.opened?.seenOpen).toBe(true);
    r = selectionAfterTabs(one, r.opened, new Set());
    expect(r.selection).toBe(EMPTY_SELECTION);
    expect(r.opened).toBeUndefined();
  });

  it("keeps a selection that grew beyond the entry, and one nothing opened", () => {
    const two = { ids: new Set(["stream-ORDERS", "stream-A"]), last: "stream-A" };
    expect(selectionAfterTabs(two, { ...opened, seenOpen: true }, new Set()).selection).toBe(two);
    expect(selectionAfterTabs(one, undefined, new Set()).selection).toBe(one);
  });
});

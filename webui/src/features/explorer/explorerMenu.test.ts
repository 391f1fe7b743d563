import { describe, expect, it, vi } from "vitest";
import { cliInfoCommand, entryMenu, type MenuActions } from "./explorerMenu";
import { kvEntry, objectStoreEntry, serviceEntry, streamEntry } from "./model";

const actions = (): MenuActions => ({ openTab: vi.fn(), copyConfig: vi.fn(), saveConfig: vi.fn(), copyText: vi.fn(), deleteSelection: vi.fn() });
const labels = (items: { label?: string; isSeparator?: boolean }[]) => items.map((i) => (i.isSeparator ? "---" : i.label));

describe("explorer context menu", () => {
  const stream = streamEntry({ config: { name: "orders" }, state: { messages: 0, bytes: 0 } });
  const kv = kvEntry({ config: { name: "cfg" }, state: { messages: 0, bytes: 0 } });

  it("offers the stream items, the CLI command only for a context connection", () => {
    expect(labels(entryMenu(stream, actions(), { isContext: false }))).toEqual(["Edit", "Duplicate", "Create Mirror", "---", "Copy Config", "Save Config", "---", "Delete"]);
    const a = actions();
    const items = entryMenu(stream, a, { isContext: true, name: "prod" });
    items.find((i) => i.label === "Copy 'nats stream info' Command")!.handler!(undefined);
    expect(a.copyText).toHaveBeenCalledWith("nats --context prod stream info orders");
  });

  it("opens bucket forms with their own instances", () => {
    const a = actions();
    const items = entryMenu(kv, a, { isContext: false });
    expect(labels(items)).toEqual(["Edit", "Duplicate", "Create Mirror", "---", "Copy Config", "Save KV Bucket Config", "---", "Delete"]);
    items[1].handler!(undefined);
    items[2].handler!(undefined);
    expect(vi.mocked(a.openTab).mock.calls.map(([r]) => [r.route, r.routeInstanceId, r.label, r.activeChildRoute.route, r.nonTemporaryOpen])).toEqual([
      ["kv-form", "cfg-duplicate", "Duplicate cfg", "duplicate", undefined],
      ["kv-form", "mirror-cfg", "Create Mirror of cfg", "mirror", true],
    ]);
  });

  it("gives object stores only Delete and services nothing", () => {
    expect(labels(entryMenu(objectStoreEntry({ bucket: "files" }), actions(), { isContext: true }))).toEqual(["Delete"]);
    expect(entryMenu(serviceEntry("svc"), actions(), { isContext: true })).toEqual([]);
  });

  it("writes the CLI command without a context name", () => {
    expect(cliInfoCommand("kv", "cfg", undefined)).toBe("nats kv info cfg");
  });
});

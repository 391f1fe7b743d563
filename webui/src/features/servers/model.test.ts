import { describe, expect, it } from "vitest";
import { bytes, graphBytes, uptimeText } from "./format";
import { apiErrorsText, clusterNames, gatewayRows, lagLevel, openModeOf, serverTags, shortId, storageCell, summarize } from "./model";
import type { Gatewayz, Server } from "./types";

describe("notations", () => {
  it.each([
    [0, "0 B"],
    [1536, "1.5 KB"],
    [1024, "1 KB"],
    [5 * 1024 ** 3, "5 GB"],
    [3 * 1024 ** 4, "3072 GB"],
  ])("graph bytes of %d read %s", (value, text) => expect(graphBytes(value)).toBe(text));

  it.each([
    [undefined, 1, "0 B"],
    [1_500_000, 1, "1.5 MB"],
    [1_000_000_000, 1, "1.0 GB"],
    [1_048_576, 1, "1.0 MB"],
    [1_048_576, { atMost: 1 }, "1 MB"],
    [44, 1, "44 B"],
    [123_456, undefined, "123 kB"],
  ])("bytes for display of %s with %j digits", (value, digits, text) => expect(bytes(value, digits)).toBe(text));

  it.each([
    [30_000, "< 1 minute"],
    [61 * 60_000, "1 hour 1 minute"],
    [(2 * 24 + 3) * 3_600_000, "2 days 3 hours"],
  ])("uptime after %d ms", (ms, text) => {
    const now = Date.UTC(2026, 5, 1);
    expect(uptimeText(new Date(now - ms).toISOString(), now)).toBe(text);
  });
});

describe("server list", () => {
  it.each([
    ["unlimited storage", 2_000_000, -1, { text: "2.0 MB / ---", unlimited: true, bar: undefined, percent: undefined }],
    ["limited storage", 250_000_000, 1_000_000_000, { text: "250.0 MB / 1.0 GB", unlimited: false, bar: 0.25, percent: "(25.00%)" }],
    ["nothing used of a limit", 0, 1_000_000_000, { text: "0 B / 1.0 GB", unlimited: false, bar: 0, percent: "(0.00%)" }],
    ["sizes beyond 2^53", 9007199254740993n, 18014398509481986n, { text: "9.0 PB / 18.0 PB", unlimited: false, bar: 0.5, percent: "(50.00%)" }],
  ])("storage cell: %s", (_, used, max, cell) => expect(storageCell(used, max)).toEqual(cell));

  it("storage cell without a used value is empty", () => expect(storageCell(undefined, 10)).toBeUndefined());

  it.each([
    [20, 400, "20 (5.0%)"],
    [0, 0, "0 (0%)"],
    [undefined, undefined, "0 (0%)"],
    [9007199254740993n, 18014398509481986n, "9007199254740993 (50.0%)"],
  ])("api errors %s of %s", (errors, total, text) => expect(apiErrorsText(errors, total)).toBe(text));

  it.each([
    [0, "synced"],
    [1, "behind"],
    [1000, "behind"],
    [1001, "far"],
  ] as const)("a lag of %d is %s", (lag, level) => expect(lagLevel(lag)).toBe(level));

  it("summary strip", () => {
    const server = (name: string, cluster: string | undefined, jetstream: boolean, connections: number, mem: number): Server => ({
      info: { name, host: "", id: name, cluster, ver: "", seq: 0, jetstream, time: "" },
      stats: { connections, mem },
      gatewayz: null,
      leafz: null,
      connz: null,
      rtt: "",
    });
    expect(summarize([server("a", "c1", true, 2, 100), server("b", "c1", true, 3, 50), server("leaf", undefined, false, 1, 10)])).toEqual({
      servers: 3,
      connections: 6,
      jetStreamServers: 2,
      memory: 160,
      clusters: 1,
    });
  });

  it("a 56-character ID is shortened to 8 characters, ... and the last 6", () => {
    const id = "N".repeat(8) + "x".repeat(42) + "ABCDEF";
    expect(shortId(id)).toBe("NNNNNNNN...ABCDEF");
    expect(shortId("short")).toBe("short");
  });

  it.each([
    ["plain click", { altKey: false, shiftKey: false, ctrlKey: false, metaKey: false, button: 0 }, { kind: "tab", focus: true }],
    ["ctrl click", { altKey: false, shiftKey: false, ctrlKey: true, metaKey: false, button: 0 }, { kind: "tab", focus: false }],
    ["middle click", { altKey: false, shiftKey: false, ctrlKey: false, metaKey: false, button: 1 }, { kind: "tab", focus: false }],
    ["alt click", { altKey: true, shiftKey: false, ctrlKey: false, metaKey: false, button: 0 }, { kind: "overlay", vertical: false }],
    ["alt shift click", { altKey: true, shiftKey: true, ctrlKey: false, metaKey: false, button: 0 }, { kind: "overlay", vertical: true }],
  ])("row %s", (_, e, mode) => expect(openModeOf(e)).toEqual(mode));
});

describe("gateway rows", () => {
  const conn = (name: string) => ({ cid: 1, ip: "", port: 0, uptime: "", pending_bytes: 0, in_msgs: 0, out_msgs: 0, in_bytes: 0, out_bytes: 0, subscriptions: 0, name });
  const report: Gatewayz = {
    server_id: "s",
    now: "",
    outbound_gateways: { west: { configured: true }, east: { configured: false } },
    inbound_gateways: { west: [{ configured: false, connection: conn("w1") }, { configured: false, connection: conn("w2") }], east: [{ configured: false }] },
  };
  it("two outbound gateways give two rows sorted by name", () => {
    expect(gatewayRows(report, "outbound").map((r) => r.name)).toEqual(["east", "west"]);
  });
  it("inbound gives one row per connection, keeping the order within a gateway", () => {
    expect(gatewayRows(report, "inbound").map((r) => [r.name, r.gateway.connection?.name])).toEqual([
      ["east", undefined],
      ["west", "w1"],
      ["west", "w2"],
    ]);
  });
  it("no report gives no rows", () => expect(gatewayRows(undefined, "inbound")).toEqual([]));
});

describe("server suggestions", () => {
  const servers = [
    { info: { cluster: "west", tags: ["ssd", { az: "b" }] } },
    { info: { cluster: "east", tags: ["ssd", "gpu"] } },
    { info: { cluster: "" } },
  ];
  it("lists tags as text, map tags as key:value, sorted and once", () => {
    expect(serverTags(servers)).toEqual(["az:b", "gpu", "ssd"]);
  });
  it("lists the distinct named clusters, sorted", () => {
    expect(clusterNames(servers)).toEqual(["east", "west"]);
  });
});

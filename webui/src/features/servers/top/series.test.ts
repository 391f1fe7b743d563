import { describe, expect, it } from "vitest";
import type { ServerInfo, ServerStats } from "../types";
import { METRICS, type ServerMetrics } from "./metrics";
import { applyFrame, applyMessage, EMPTY_TOP, filterRows, metaLeaderOf, orderedColumns, toggleAll, toggleMetric, type TopState, type WatchMessage } from "./series";

const info = (id: string, cluster?: string): ServerInfo => ({ name: id, host: "h", id, cluster, ver: "2.9.10", seq: 1, jetstream: true, time: "" });

const ZERO: ServerMetrics = {
  messages_in_per_second: 0,
  messages_out_per_second: 0,
  bytes_in_per_second: 0,
  bytes_out_per_second: 0,
  connections_per_second: 0,
  cpu_percentage: 0,
  memory_usage_bytes: 0,
  jetstream_file_storage_bytes_per_second: 0,
  jetstream_mem_storage_bytes_per_second: 0,
};

const at = (second: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, second)).toISOString();

function snapshot(id: string, samples: number, stats: ServerStats = { cpu: 1 }): WatchMessage {
  return {
    type: "snapshot",
    server_id: id,
    data: {
      server_id: id,
      server_info: info(id),
      stats_history: Array.from({ length: samples }, (_, i) => ({ timestamp: at(i), stats })),
      metrics: { ...ZERO, messages_in_per_second: 7 },
    },
  };
}

function update(id: string, second: number, metrics: Partial<ServerMetrics> = {}, stats: ServerStats = { cpu: second }): WatchMessage {
  return {
    type: "update",
    server_id: id,
    data: { server_id: id, server_info: info(id), stats: { timestamp: at(second), stats }, metrics: { ...ZERO, ...metrics } },
  };
}

const series = (s: TopState, id: string, key = "cpu") => s.series[id][key as "cpu"];

describe("live statistics state", () => {
  it("takes the meta leader the answering servers name, not a former leader that stopped answering", () => {
    const led = (leader: string): ServerStats => ({ jetstream: { meta: { leader, cluster_size: 3 } } });
    let s = applyFrame(EMPTY_TOP, [snapshot("n0", 1, led("n0")), snapshot("n1", 1, led("n0")), snapshot("n2", 1, led("n0"))]);
    expect(metaLeaderOf(s.rows)).toBe("n0");
    s = applyFrame(s, [{ type: "error", server_id: "n0", data: { error: "no answer" } }, update("n1", 2, {}, led("n1")), update("n2", 2, {}, led("n1"))]);
    expect(s.rows.find((r) => r.info.id === "n0")!.stats).toEqual(led("n0"));
    expect(metaLeaderOf(s.rows)).toBe("n1");
    expect(metaLeaderOf([])).toBeUndefined();
  });

  it("a snapshot of 30 samples a second apart runs from 30 to 59, rates flat at the current rates", () => {
    const s = applyMessage(EMPTY_TOP, snapshot("s1", 30));
    expect(series(s, "s1").map((p) => p.time)).toEqual(Array.from({ length: 30 }, (_, i) => 30 + i));
    expect(new Set(series(s, "s1", "messagesIn").map((p) => p.value))).toEqual(new Set([7]));
    expect(s.rows.map((r) => [r.info.id, r.rtt])).toEqual([["s1", "0ms"]]);
    expect(s.hasData).toBe(true);
  });

  it("a snapshot without samples gives a row with empty stats and empty series", () => {
    const s = applyMessage(EMPTY_TOP, snapshot("s1", 0));
    expect(s.rows[0].stats).toEqual({});
    expect(series(s, "s1")).toEqual([]);
  });

  it("a second snapshot of a server replaces its row in place", () => {
    const s = applyFrame(EMPTY_TOP, [snapshot("s1", 1), snapshot("s2", 1), snapshot("s1", 2, { cpu: 9 })]);
    expect(s.rows.map((r) => [r.info.id, r.stats.cpu])).toEqual([["s1", 9], ["s2", 1]]);
  });

  it("the 61st update drops the oldest point; times count back from 59", () => {
    let s = applyMessage(EMPTY_TOP, snapshot("s1", 0));
    for (let i = 1; i <= 61; i++) s = applyMessage(s, update("s1", i));
    const cpu = series(s, "s1");
    expect(cpu).toHaveLength(60);
    expect(cpu[0].value).toBe(2);
    expect(cpu.map((p) => p.time)).toEqual(Array.from({ length: 60 }, (_, i) => i));
  });

  it("a few updates sit at the end of the time axis", () => {
    let s = applyMessage(EMPTY_TOP, snapshot("s1", 0));
    for (let i = 1; i <= 3; i++) s = applyMessage(s, update("s1", i));
    expect(series(s, "s1").map((p) => p.time)).toEqual([57, 58, 59]);
  });

  it("an update of a server without a row adds points but no row", () => {
    const s = applyMessage(EMPTY_TOP, update("s9", 1));
    expect(s.rows).toEqual([]);
    expect(series(s, "s9")).toHaveLength(1);
  });

  it("connection messages and errors of servers without a row change nothing", () => {
    const s = applyFrame(EMPTY_TOP, [
      { type: "connection", server_id: "", data: { activity_id: "a", status: "connected" } },
      { type: "error", server_id: "s1", data: {} },
      { type: "error", server_id: "", data: "activity_not_found" },
    ]);
    expect(s).toBe(EMPTY_TOP);
  });

  it("a server that stops answering is marked and keeps its last values until it answers again", () => {
    const failing: WatchMessage = {
      type: "error",
      server_id: "s1",
      data: { server_id: "s1", error: "failed to receive server stats", code: "COLLECTION_ERROR" },
    };
    const live = applyFrame(EMPTY_TOP, [snapshot("s1", 3), snapshot("s2", 3)]);
    const dead = applyFrame(live, [failing, failing]);
    expect(dead.rows.map((r) => [r.info.id, r.error])).toEqual([
      ["s1", "failed to receive server stats"],
      ["s2", undefined],
    ]);
    expect(dead.rows[0].stats).toEqual(live.rows[0].stats);
    expect(applyMessage(dead, failing)).toBe(dead);
    expect(applyMessage(dead, update("s1", 4)).rows[0].error).toBeUndefined();
  });

  it("a snapshot of a server that stopped answering comes marked", () => {
    const msg = snapshot("s1", 2);
    if (msg.type === "snapshot") msg.data.error = "nats: timeout";
    expect(applyMessage(EMPTY_TOP, msg).rows[0].error).toBe("nats: timeout");
    expect(applyMessage(applyMessage(EMPTY_TOP, msg), snapshot("s1", 3)).rows[0].error).toBeUndefined();
  });

  it("a server replaced by its restart loses its row, series and rates", () => {
    const s = applyFrame(EMPTY_TOP, [
      snapshot("old", 3),
      snapshot("s2", 3),
      { type: "removed", server_id: "old", data: { server_id: "old", replaced_by: "new" } },
      snapshot("new", 1),
    ]);
    expect(s.rows.map((r) => r.info.id)).toEqual(["s2", "new"]);
    expect(Object.keys(s.series).sort()).toEqual(["new", "s2"]);
    expect(Object.keys(s.metrics).sort()).toEqual(["new", "s2"]);
    const again = { type: "removed", server_id: "old", data: { server_id: "old", replaced_by: "new" } } as const;
    expect(applyMessage(s, again)).toBe(s);
  });

  it("rates never go below zero, as after a server restart reset its counters", () => {
    const negative = {
      messages_in_per_second: -500,
      messages_out_per_second: -1,
      bytes_in_per_second: -1e6,
      bytes_out_per_second: -3,
      jetstream_file_storage_bytes_per_second: -4096,
      jetstream_mem_storage_bytes_per_second: -1,
    };
    const s = applyMessage(applyMessage(EMPTY_TOP, snapshot("s1", 1)), update("s1", 2, negative));
    for (const key of ["messagesIn", "messagesOut", "bytesIn", "bytesOut", "jetstreamFileStorageBytesPerSecond", "jetstreamMemoryStorageBytesPerSecond"]) {
      expect(series(s, "s1", key).at(-1)!.value).toBe(0);
      const def = METRICS.find((m) => m.key === key)!;
      expect(def.text({}, s.metrics.s1)).not.toContain("-");
    }
  });
});

describe("live view columns and filters", () => {
  it.each([
    ["capitals find lower case", "ZORV", ["a"]],
    ["no filter shows all", "", ["a", "b", "c"]],
    ["rows without a cluster are hidden while filtering", "e", ["b"]],
  ])("cluster filter: %s", (_, filter, ids) => {
    const rows = [info("a", "zorv-x"), info("b", "east"), info("c")].map((i) => ({ info: i, stats: {}, rtt: "0ms" }));
    expect(filterRows(rows, filter).map((r) => r.info.id)).toEqual(ids);
  });

  it("hiding CPU removes its column; Toggle All hides every metric, then shows them", () => {
    const hidden = toggleMetric([], "cpu");
    expect(hidden).toEqual(["cpu"]);
    expect(orderedColumns(undefined, hidden)).not.toContain("cpu");
    expect(orderedColumns(undefined, toggleAll([]))).toEqual(["server"]);
    expect(toggleAll(hidden)).toEqual([]);
  });

  it("the stored order comes first, new metrics after it", () => {
    expect(orderedColumns(["server", "memory", "cpu"], []).slice(0, 4)).toEqual(["server", "memory", "cpu", "messagesIn"]);
  });
});

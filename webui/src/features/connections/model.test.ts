import { describe, expect, it } from "vitest";
import { isActive, isConnectedNotLost, isDeploymentQuery, isFullyConnected, isLost, lostReason } from "./model";
import type { ConnectionStatus, ConnectionStatusDetailsDTO } from "./types";

const s = (work?: ConnectionStatus, sys?: ConnectionStatus): ConnectionStatusDetailsDTO => ({
  connection_id: "c",
  work_status: work ? { status: work } : undefined,
  sys_status: sys ? { status: sys } : undefined,
});

describe("connection status", () => {
  it.each([
    ["connected", s("CONNECTED"), false, { active: true, lost: false, full: true, connectedNotLost: true }],
    ["reconnecting", s("RECONNECTING"), false, { active: true, lost: true, full: false, connectedNotLost: false }],
    ["work ok, sys lost", s("CONNECTED", "DISCONNECTED"), true, { active: true, lost: true, full: false, connectedNotLost: false }],
    ["work ok, sys lost but not configured", s("CONNECTED", "DISCONNECTED"), false, { active: true, lost: false, full: true, connectedNotLost: true }],
    ["closed, being opened again", s("CLOSED"), false, { active: false, lost: true, full: false, connectedNotLost: false }],
    ["unknown", undefined, false, { active: false, lost: false, full: false, connectedNotLost: false }],
    [
      "failed connect, no work status",
      { connection_id: "c", connect_result: { success: false } } as ConnectionStatusDetailsDTO,
      false,
      { active: false, lost: false, full: false, connectedNotLost: false },
    ],
  ])("%s", (_n, status, hasSys, want) => {
    expect({
      active: isActive(status),
      lost: isLost(status, hasSys),
      full: isFullyConnected(status, hasSys),
      connectedNotLost: isConnectedNotLost(status, hasSys),
    }).toEqual(want);
  });
});

describe("reason of a lost connection", () => {
  const side = (status: ConnectionStatus, disconnect_error?: string) => ({ status, disconnect_error });
  it.each([
    ["the work side's", { work_status: side("RECONNECTING", "maximum control line exceeded") }, true, "maximum control line exceeded"],
    ["the sys side's", { work_status: side("CONNECTED"), sys_status: side("RECONNECTING", "gone") }, true, "gone"],
    ["none without a system side", { work_status: side("CONNECTED"), sys_status: side("RECONNECTING", "gone") }, false, undefined],
    ["none while connected", { work_status: side("CONNECTED", "old") }, false, undefined],
    ["none when not told", { work_status: side("RECONNECTING") }, false, undefined],
  ])("%s", (_n, sides, hasSys, want) => {
    expect(lostReason({ connection_id: "c", ...sides }, hasSys)).toBe(want);
  });
});

describe("queries of a connection's deployment", () => {
  it.each([
    [["c1", "streams", "list", {}], true],
    [["connections", "c1", "kv_buckets"], true],
    [["connections", "c1", "servers", { disableCache: true }], true],
    [["connections", "c1", "details"], false],
    [["connections", "c1", "ui-settings", "theme"], false],
    [["connections", "c1"], false],
    [["connections"], false],
    [["c2", "streams", "list", {}], false],
    [["connections", "c2", "kv_buckets"], false],
    [["ui-setting", "theme"], false],
  ])("%j: %s", (key, want) => {
    expect(isDeploymentQuery(key, "c1")).toBe(want);
  });
});

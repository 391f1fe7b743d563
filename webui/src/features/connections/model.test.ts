import { describe, expect, it } from "vitest";
import { isActive, isFullyConnected, isLost } from "./model";
import type { ConnectionStatus, ConnectionStatusDetailsDTO } from "./types";

const s = (work?: ConnectionStatus, sys?: ConnectionStatus): ConnectionStatusDetailsDTO => ({
  connection_id: "c",
  work_status: work ? { status: work } : undefined,
  sys_status: sys ? { status: sys } : undefined,
});

describe("connection status", () => {
  it.each([
    ["connected", s("CONNECTED"), false, { active: true, lost: false, full: true }],
    ["reconnecting", s("RECONNECTING"), false, { active: true, lost: true, full: false }],
    ["work ok, sys lost", s("CONNECTED", "DISCONNECTED"), true, { active: true, lost: true, full: false }],
    ["work ok, sys lost but not configured", s("CONNECTED", "DISCONNECTED"), false, { active: true, lost: false, full: true }],
    ["closed", s("CLOSED"), false, { active: false, lost: false, full: false }],
    ["unknown", undefined, false, { active: false, lost: false, full: false }],
  ])("%s", (_n, status, hasSys, want) => {
    expect({ active: isActive(status), lost: isLost(status, hasSys), full: isFullyConnected(status, hasSys) }).toEqual(want);
  });
});

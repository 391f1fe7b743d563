import type { ConnectionDTO, ConnectionStatusDetailsDTO } from "./types";

// A connection is active while its work side is connected or reconnecting.
export function isActive(s: ConnectionStatusDetailsDTO | undefined): boolean {
  const st = s?.work_status?.status;
  return st === "CONNECTED" || st === "RECONNECTING";
}

const LOST = new Set(["DISCONNECTED", "RECONNECTING"]);

export function isLost(s: ConnectionStatusDetailsDTO | undefined, hasSys: boolean): boolean {
  if (!s) return false;
  if (s.work_status && LOST.has(s.work_status.status)) return true;
  return hasSys && !!s.sys_status && LOST.has(s.sys_status.status);
}

// Whether connecting again would change nothing: the work side is connected and
// no side is lost. A failed connect has no work status, so it is not connected.
export function isConnectedNotLost(s: ConnectionStatusDetailsDTO | undefined, hasSys: boolean): boolean {
  return s?.work_status?.status === "CONNECTED" && !isLost(s, hasSys);
}

export function isFullyConnected(s: ConnectionStatusDetailsDTO | undefined, hasSys: boolean): boolean {
  if (s?.work_status?.status !== "CONNECTED") return false;
  return !hasSys || s.sys_status?.status === "CONNECTED";
}

export function connectFailed(s: ConnectionStatusDetailsDTO | undefined): boolean {
  return !!s?.connect_result && !s.connect_result.success;
}

export function hasSysSide(c: ConnectionDTO | undefined): boolean {
  return !!c?.sys_connection;
}

export function windowTitleFor(name: string): string {
  return `${name} - Zorv`;
}

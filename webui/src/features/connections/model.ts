import type { ConnectionDTO, ConnectionStatusDetailsDTO } from "./types";

// A connection is active while its work side is connected or reconnecting.
export function isActive(s: ConnectionStatusDetailsDTO | undefined): boolean {
  const st = s?.work_status?.status;
  return st === "CONNECTED" || st === "RECONNECTING";
}

// A live side that is closed is lost too: the backend opens it again (it
// reports it reconnecting meanwhile), so it is never the end of the connection.
const LOST = new Set(["DISCONNECTED", "RECONNECTING", "CLOSED"]);

function lostSides(s: ConnectionStatusDetailsDTO | undefined, hasSys: boolean) {
  if (!s) return [];
  return [s.work_status, hasSys ? s.sys_status : undefined].filter((side) => !!side && LOST.has(side.status));
}

export function isLost(s: ConnectionStatusDetailsDTO | undefined, hasSys: boolean): boolean {
  return lostSides(s, hasSys).length > 0;
}

// Why the connection was lost, as the backend reports it (the server's
// reason when the server ended it), or undefined.
export function lostReason(s: ConnectionStatusDetailsDTO | undefined, hasSys: boolean): string | undefined {
  return lostSides(s, hasSys).find((side) => side?.disconnect_error)?.disconnect_error;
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

// Whether a query holds data of the NATS deployment behind a connection:
// stream keys begin with the connection ID, the others with "connections"
// and the ID. The stored record and the UI settings of a connection are not
// the deployment's.
export function isDeploymentQuery(queryKey: readonly unknown[], id: string): boolean {
  if (queryKey[0] === id) return true;
  if (queryKey[0] !== "connections" || queryKey[1] !== id) return false;
  return queryKey[2] !== undefined && queryKey[2] !== "details" && queryKey[2] !== "ui-settings";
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

import { approximate, type WholeNumber } from "@/lib/wholeNumber";
import { bytes } from "./format";
import type { ServerDTO } from "@/api/types";
import type { Gatewayz, RemoteGateway, Server, ServerStats } from "./types";

// The JetStream meta leader is the server whose name the meta section names.
export function isMetaLeader(name: string, stats: ServerStats | undefined): boolean {
  const leader = stats?.jetstream?.meta?.leader;
  return !!leader && leader === name;
}

export interface ServerSummary {
  servers: number;
  connections: number;
  jetStreamServers: number;
  memory: number;
  clusters: number;
}

export function summarize(servers: Server[]): ServerSummary {
  return {
    servers: servers.length,
    connections: servers.reduce((sum, s) => sum + (s.stats.connections ?? 0), 0),
    jetStreamServers: servers.filter((s) => s.info.jetstream).length,
    memory: servers.reduce((sum, s) => sum + approximate(s.stats.mem ?? 0), 0),
    clusters: new Set(servers.map((s) => s.info.cluster).filter(Boolean)).size,
  };
}

export interface StorageCell {
  // Share of the maximum for the bar, 0 to 1; absent without a limited maximum.
  bar?: number;
  text: string;
  percent?: string;
  unlimited: boolean;
}

// A JetStream storage cell of the server list; undefined when nothing is used.
export function storageCell(used: WholeNumber | undefined, max: WholeNumber | undefined): StorageCell | undefined {
  if (used === undefined) return undefined;
  const limited = max !== undefined && max !== -1;
  const share = limited && used !== 0 ? approximate(used) / approximate(max) : 0;
  return {
    bar: limited ? share : undefined,
    text: `${bytes(used, 1)} / ${limited ? bytes(max, 1) : "---"}`,
    percent: limited ? `(${(share * 100).toFixed(2)}%)` : undefined,
    unlimited: max === -1,
  };
}

export function apiErrorsText(errors: WholeNumber | undefined, total: WholeNumber | undefined): string {
  const e = errors ?? 0;
  const t = total ?? 0;
  return `${e} (${t === 0 ? "0" : ((approximate(e) / approximate(t)) * 100).toFixed(1)}%)`;
}

export type LagLevel = "synced" | "behind" | "far";

export function lagLevel(lag: WholeNumber): LagLevel {
  if (lag === 0) return "synced";
  return lag <= 1000 ? "behind" : "far";
}

export interface GatewayRow {
  key: string;
  name: string;
  gateway: RemoteGateway;
}

// One row per inbound connection or per outbound gateway, by gateway name in
// locale order; the entries of one gateway keep the backend's order.
export function gatewayRows(report: Gatewayz | undefined, direction: "inbound" | "outbound"): GatewayRow[] {
  const rows: GatewayRow[] = [];
  if (direction === "inbound") {
    for (const [name, list] of Object.entries(report?.inbound_gateways ?? {})) {
      list.forEach((gateway, i) => rows.push({ key: `${name}#${i}`, name, gateway }));
    }
  } else {
    for (const [name, gateway] of Object.entries(report?.outbound_gateways ?? {})) rows.push({ key: name, name, gateway });
  }
  return rows.sort((a, b) => a.name.localeCompare(b.name));
}

// A long server ID as its first 8 characters, "..." and its last 6.
export function shortId(id: string): string {
  return id.length > 8 ? `${id.slice(0, 8)}...${id.slice(-6)}` : id;
}

// Which way a click on a server row opens its details.
export type OpenMode = { kind: "tab"; focus: boolean } | { kind: "overlay"; vertical: boolean };

export function openModeOf(e: { altKey: boolean; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; button?: number }): OpenMode {
  if (e.altKey) return { kind: "overlay", vertical: e.shiftKey };
  return { kind: "tab", focus: !(e.ctrlKey || e.metaKey || (e.button ?? 0) !== 0) };
}

// Server tags as suggestions: string tags as they are, map tags as "key:value", sorted.
export function serverTags(servers: ServerDTO[]): string[] {
  const tags = new Set<string>();
  for (const s of servers) {
    for (const t of s.info?.tags ?? []) {
      if (typeof t === "string") tags.add(t);
      else for (const [k, v] of Object.entries(t)) tags.add(`${k}:${v}`);
    }
  }
  return [...tags].sort();
}

export function clusterNames(servers: ServerDTO[]): string[] {
  return [...new Set(servers.map((s) => s.info?.cluster).filter((c): c is string => !!c))].sort();
}

import { approximate, type WholeNumber } from "@/lib/wholeNumber";
import type { Server } from "../types";
import { leafCount } from "./layout";

export const EDGE_COLORS = {
  route: "#10b981",
  gatewayOut: "#d946ef",
  gatewayIn: "#3b82f6",
  leaf: "#22c55e",
};

export interface GraphEdge {
  id: string;
  source: string;
  target: string;
  kind: "route" | "gatewayOut" | "gatewayIn" | "leaf";
  animated: boolean;
  strokeWidth: number;
  opacity: number;
}

export interface EdgeSwitches {
  showRoutes: boolean;
  showGatewayOut: boolean;
  showGatewayIn: boolean;
}

// Route, gateway and leaf lines between the listed servers. A line is bright
// when the focused server is one of its ends, else faint.
export function buildEdges(servers: Server[], switches: EdgeSwitches, focusedId: string | undefined): GraphEdge[] {
  const edges = new Map<string, GraphEdge>();
  const add = (e: Omit<GraphEdge, "opacity">, bright = e.source === focusedId || e.target === focusedId) => {
    if (!edges.has(e.id)) edges.set(e.id, { ...e, opacity: bright ? 1 : 0.1 });
  };
  const byName = new Map(servers.map((s) => [s.info.name, s]));
  const firstOfCluster = (cluster: string) => servers.find((s) => s.info.cluster === cluster);

  for (const s of servers) {
    const id = s.info.id;
    if (switches.showRoutes) {
      const traffic = new Map<string, number>();
      for (const r of s.stats.routes ?? []) {
        const target = r.name ? byName.get(r.name) : undefined;
        if (!target) continue;
        const t = target.info.id;
        traffic.set(t, (traffic.get(t) ?? 0) + approximate(r.sent?.msgs ?? 0) + approximate(r.received?.msgs ?? 0));
      }
      for (const [target, msgs] of traffic) {
        add({ id: `route-${id}-${target}`, source: id, target, kind: "route", animated: msgs > 0, strokeWidth: msgs > 0 ? 2 : 1 });
      }
    }
    if (switches.showGatewayOut) {
      for (const [name, gw] of Object.entries(s.gatewayz?.outbound_gateways ?? {})) {
        if (!gw.configured || !gw.connection) continue;
        const target = firstOfCluster(name);
        if (!target || s.info.cluster === name) continue;
        const busy = (gw.connection.out_msgs ?? 0) > 0;
        add({ id: `gw-out-${id}-${name}`, source: id, target: target.info.id, kind: "gatewayOut", animated: busy, strokeWidth: busy ? 2 : 1 });
      }
    }
    if (switches.showGatewayIn) {
      for (const [name, list] of Object.entries(s.gatewayz?.inbound_gateways ?? {})) {
        if (!list.some((g) => g.connection)) continue;
        const source = firstOfCluster(name);
        if (!source || s.info.cluster === name) continue;
        const msgs = list.reduce((sum, g) => sum + approximate(g.connection?.in_msgs ?? 0), 0);
        add({
          id: `gw-in-${source.info.id}-${id}`,
          source: source.info.id,
          target: id,
          kind: "gatewayIn",
          animated: msgs > 0,
          strokeWidth: msgs > 0 ? 2 : 1,
        });
      }
    }
    if (leafCount(s) > 0) {
      add({ id: `server-leaf-${id}`, source: id, target: `leaf-${id}`, kind: "leaf", animated: false, strokeWidth: 2 }, id === focusedId);
    }
  }
  return [...edges.values()];
}

// Card badge counts.
export function inboundGatewayCount(s: Server): number {
  return Object.values(s.gatewayz?.inbound_gateways ?? {}).filter((list) => list.some((g) => g.connection)).length;
}

export function outboundGatewayCount(s: Server): number {
  return Object.values(s.gatewayz?.outbound_gateways ?? {}).filter((g) => g.configured && g.connection).length;
}

// The width of a storage bar, whole percent of the maximum, at most 100.
export function barPercent(used: WholeNumber, max: WholeNumber): number {
  return Math.min(100, Math.round((approximate(used) / Math.max(1, approximate(max))) * 100));
}

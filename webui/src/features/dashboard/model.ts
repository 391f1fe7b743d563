// What the dashboard computes from the statistics it reads.
import type { ServerDTO } from "@/api/types";
import { approximate, type WholeNumber } from "@/lib/wholeNumber";

export interface BarRow {
  name: string;
  value: WholeNumber;
  widthPercent: number;
}

// Largest first; each bar its share of the largest value, at least 2 % for a
// value above 0 and nothing for 0. Values are shown exactly; only the bars'
// widths are reckoned in numbers.
export function barRows(items: { name: string; value: WholeNumber }[]): BarRow[] {
  const sorted = [...items].sort((a, b) => (a.value < b.value ? 1 : a.value > b.value ? -1 : 0));
  const max = approximate(sorted[0]?.value ?? 0);
  return sorted.map(({ name, value }) => ({
    name,
    value,
    widthPercent: value <= 0 || max <= 0 ? 0 : Math.max(2, (approximate(value) / max) * 100),
  }));
}

export interface ClusterSummary {
  servers: number;
  connections: number;
  clusters: number;
  mem: number;
}

export function clusterSummary(servers: ServerDTO[]): ClusterSummary {
  return {
    servers: servers.length,
    connections: servers.reduce((n, s) => n + (s.stats?.connections ?? 0), 0),
    clusters: new Set(servers.map((s) => s.info?.cluster).filter((c): c is string => !!c)).size,
    mem: servers.reduce((n, s) => n + (s.stats?.mem ?? 0), 0),
  };
}

export type ChartTarget = { route: string; child: string; instance: string };

// Where a click on a bar chart's row leads.
export const CHART_TARGETS: Record<string, ChartTarget> = {
  "Streams by Message Amount": { route: "stream", child: "messages", instance: "messages" },
  "Streams by Message Size": { route: "stream", child: "messages", instance: "content" },
  "Streams by Consumers": { route: "stream", child: "consumers", instance: "messages" },
  "KV Buckets by Size": { route: "kv", child: "content", instance: "content" },
  "KV Buckets by Values": { route: "kv", child: "content", instance: "content" },
  "Object Buckets by Size": { route: "objectStore", child: "content", instance: "content" },
};

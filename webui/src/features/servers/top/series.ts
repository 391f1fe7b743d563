import type { ServerInfo, ServerStats } from "../types";
import { METRICS, type MetricKey, type ServerMetrics } from "./metrics";

export const SERIES_LENGTH = 60;
export const CELL_POINTS = 20;

export interface Point {
  timestamp: string;
  // Position on the time axis, 0 to 59; 59 is the newest.
  time: number;
  value: number;
}

export interface TopRow {
  info: ServerInfo;
  stats: ServerStats;
  rtt: string;
  // Why the server's last collection failed; its values are the last it gave.
  error?: string;
}

interface TimestampedStats {
  timestamp: string;
  stats: ServerStats;
}

export type WatchMessage =
  | { type: "connection"; server_id: string; data: { activity_id: string; status: string } }
  | {
      type: "snapshot";
      server_id: string;
      data: { server_id: string; server_info: ServerInfo; stats_history: TimestampedStats[]; metrics: ServerMetrics; error?: string };
    }
  | {
      type: "update";
      server_id: string;
      data: { server_id: string; server_info: ServerInfo; stats: TimestampedStats; metrics: ServerMetrics };
    }
  | { type: "error"; server_id: string; data: unknown }
  // A server restarted with a new ID: its old ID is gone for good.
  | { type: "removed"; server_id: string; data: { server_id: string; replaced_by: string } };

export type SeriesByMetric = Record<MetricKey, Point[]>;

export interface TopState {
  rows: TopRow[];
  series: Record<string, SeriesByMetric>;
  metrics: Record<string, ServerMetrics>;
  hasData: boolean;
}

export const EMPTY_TOP: TopState = { rows: [], series: {}, metrics: {}, hasData: false };

const clampTime = (t: number) => Math.min(SERIES_LENGTH - 1, Math.max(0, t));

function snapshotSeries(history: TimestampedStats[], metrics: ServerMetrics): SeriesByMetric {
  const last = history.length ? Date.parse(history[history.length - 1].timestamp) : 0;
  const series = {} as SeriesByMetric;
  for (const m of METRICS) {
    series[m.key] = history.map((sample) => ({
      timestamp: sample.timestamp,
      time: clampTime(SERIES_LENGTH - 1 - Math.floor((last - Date.parse(sample.timestamp)) / 1000)),
      value: m.value(sample.stats, metrics),
    }));
  }
  return series;
}

function appendPoint(points: Point[] | undefined, point: Omit<Point, "time">): Point[] {
  const next = [...(points ?? []), { ...point, time: 0 }].slice(-SERIES_LENGTH);
  return next.map((p, i) => ({ ...p, time: Math.max(0, SERIES_LENGTH - 1 - (next.length - 1 - i)) }));
}

function upsertRow(rows: TopRow[], row: TopRow): TopRow[] {
  const i = rows.findIndex((r) => r.info.id === row.info.id);
  if (i < 0) return [...rows, row];
  const next = [...rows];
  next[i] = row;
  return next;
}

function errorText(data: unknown): string {
  const text = data && typeof data === "object" ? (data as { error?: unknown }).error : undefined;
  return typeof text === "string" && text ? text : "The server did not answer";
}

function withoutServer<T>(byServer: Record<string, T>, id: string): Record<string, T> {
  const rest = { ...byServer };
  delete rest[id];
  return rest;
}

// The state after one message of the statistics socket ("connection" leaves
// it as it is).
export function applyMessage(state: TopState, msg: WatchMessage): TopState {
  if (msg.type === "error") {
    const i = state.rows.findIndex((r) => r.info.id === msg.server_id);
    if (i < 0) return state;
    const error = errorText(msg.data);
    if (state.rows[i].error === error) return state;
    const rows = [...state.rows];
    rows[i] = { ...rows[i], error };
    return { ...state, rows };
  }
  if (msg.type === "removed") {
    const id = msg.server_id;
    if (!state.rows.some((r) => r.info.id === id) && !(id in state.series)) return state;
    return {
      ...state,
      rows: state.rows.filter((r) => r.info.id !== id),
      series: withoutServer(state.series, id),
      metrics: withoutServer(state.metrics, id),
    };
  }
  if (msg.type === "snapshot") {
    const d = msg.data;
    const history = d.stats_history ?? [];
    const stats = history.length ? history[history.length - 1].stats : {};
    return {
      rows: upsertRow(state.rows, { info: d.server_info, stats, rtt: "0ms", ...(d.error ? { error: d.error } : {}) }),
      series: { ...state.series, [d.server_id]: snapshotSeries(history, d.metrics) },
      metrics: { ...state.metrics, [d.server_id]: d.metrics },
      hasData: true,
    };
  }
  if (msg.type === "update") {
    const d = msg.data;
    const old = state.series[d.server_id];
    const series = {} as SeriesByMetric;
    for (const m of METRICS) {
      series[m.key] = appendPoint(old?.[m.key], { timestamp: d.stats.timestamp, value: m.value(d.stats.stats, d.metrics) });
    }
    const i = state.rows.findIndex((r) => r.info.id === d.server_id);
    let rows = state.rows;
    if (i >= 0) {
      rows = [...rows];
      rows[i] = { info: d.server_info, stats: d.stats.stats, rtt: rows[i].rtt };
    }
    return {
      rows,
      series: { ...state.series, [d.server_id]: series },
      metrics: { ...state.metrics, [d.server_id]: d.metrics },
      hasData: true,
    };
  }
  return state;
}

export function applyFrame(state: TopState, frame: WatchMessage[]): TopState {
  return frame.reduce(applyMessage, state);
}

// The JetStream meta leader as the servers that answer name it (the most
// named one). A server that stopped answering keeps its last statistics, in
// which a former leader still names itself.
export function metaLeaderOf(rows: TopRow[]): string | undefined {
  const named = new Map<string, number>();
  for (const r of rows) {
    const leader = r.error ? undefined : r.stats?.jetstream?.meta?.leader;
    if (leader) named.set(leader, (named.get(leader) ?? 0) + 1);
  }
  let best: string | undefined;
  for (const [leader, count] of named) if (best === undefined || count > named.get(best)!) best = leader;
  return best;
}

// Rows whose cluster holds the filter text, ignoring case.
export function filterRows(rows: TopRow[], filter: string): TopRow[] {
  const f = filter.trim().toLowerCase();
  if (!f) return rows;
  return rows.filter((r) => (r.info.cluster ?? "").toLowerCase().includes(f));
}

export function visibleMetricKeys(hidden: readonly string[]): MetricKey[] {
  return METRICS.map((m) => m.key).filter((k) => !hidden.includes(k));
}

// The column order: "server" first, then the visible metrics in the stored order,
// metrics the stored order lacks after them.
export function orderedColumns(stored: readonly string[] | undefined, hidden: readonly string[]): string[] {
  const visible = visibleMetricKeys(hidden);
  const known = (stored ?? []).filter((k) => (visible as string[]).includes(k));
  return ["server", ...known, ...visible.filter((k) => !known.includes(k))];
}

// "Toggle All": hides every metric when all are visible, else shows them all.
export function toggleAll(hidden: readonly string[]): string[] {
  return hidden.length === 0 ? METRICS.map((m) => m.key) : [];
}

export function toggleMetric(hidden: readonly string[], key: MetricKey): string[] {
  return hidden.includes(key) ? hidden.filter((k) => k !== key) : [...hidden, key];
}

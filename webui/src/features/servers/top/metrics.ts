import { approximate } from "@/lib/wholeNumber";
import { bytes } from "../format";
import type { ServerStats } from "../types";

// The rates the backend computes for one server between its last two samples.
export interface ServerMetrics {
  messages_in_per_second: number;
  messages_out_per_second: number;
  bytes_in_per_second: number;
  bytes_out_per_second: number;
  connections_per_second: number;
  cpu_percentage: number;
  memory_usage_bytes: number;
  jetstream_file_storage_bytes_per_second: number;
  jetstream_mem_storage_bytes_per_second: number;
}

export type MetricKey =
  | "cpu"
  | "memory"
  | "messagesIn"
  | "messagesOut"
  | "bytesIn"
  | "bytesOut"
  | "connections"
  | "slowConsumers"
  | "jetstreamFileStorageBytesPerSecond"
  | "jetstreamMemoryStorageBytesPerSecond"
  | "subscriptions";

export interface MetricDef {
  key: MetricKey;
  header: string;
  color: string;
  width: number;
  value(stats: ServerStats, metrics: ServerMetrics | undefined): number;
  text(stats: ServerStats, metrics: ServerMetrics | undefined): string;
  // A second line under the value.
  total?(stats: ServerStats): string;
}

// A rate is never shown below zero: counters that went back (a server restart)
// or storage that shrank give no negative traffic.
const rate = (metrics: ServerMetrics | undefined, member: keyof ServerMetrics) => Math.max(0, metrics?.[member] ?? 0);

const whole = (n: number) => String(Math.round(n));

export const METRICS: MetricDef[] = [
  {
    key: "cpu",
    header: "CPU",
    color: "var(--chart-1)",
    width: 130,
    value: (s) => s.cpu ?? 0,
    text: (s) => `${s.cpu ?? 0}%`,
  },
  {
    key: "memory",
    header: "Memory",
    color: "var(--chart-2)",
    width: 130,
    value: (s) => approximate(s.mem ?? 0),
    text: (s) => bytes(s.mem, { atMost: 1 }),
  },
  {
    key: "messagesIn",
    header: "Messages In/s",
    color: "var(--chart-5)",
    width: 145,
    value: (_, m) => rate(m, "messages_in_per_second"),
    text: (_, m) => whole(rate(m, "messages_in_per_second")),
  },
  {
    key: "messagesOut",
    header: "Messages Out/s",
    color: "var(--chart-1)",
    width: 145,
    value: (_, m) => rate(m, "messages_out_per_second"),
    text: (_, m) => whole(rate(m, "messages_out_per_second")),
  },
  {
    key: "bytesIn",
    header: "Bytes In/s",
    color: "var(--chart-2)",
    width: 145,
    value: (_, m) => rate(m, "bytes_in_per_second"),
    text: (_, m) => `${bytes(rate(m, "bytes_in_per_second"), { atMost: 1 })}/s`,
  },
  {
    key: "bytesOut",
    header: "Bytes Out/s",
    color: "var(--chart-3)",
    width: 145,
    value: (_, m) => rate(m, "bytes_out_per_second"),
    text: (_, m) => `${bytes(rate(m, "bytes_out_per_second"), { atMost: 1 })}/s`,
  },
  {
    key: "connections",
    header: "Connections",
    color: "var(--chart-5)",
    width: 120,
    value: (s) => s.connections ?? 0,
    text: (s) => String(s.connections ?? 0),
  },
  {
    key: "slowConsumers",
    header: "Slow Consumers",
    color: "var(--chart-4)",
    width: 145,
    value: (s) => approximate(s.slow_consumers ?? 0),
    text: (s) => String(s.slow_consumers ?? 0),
  },
  {
    key: "jetstreamFileStorageBytesPerSecond",
    header: "JetStream File Storage",
    color: "var(--chart-1)",
    width: 180,
    value: (_, m) => rate(m, "jetstream_file_storage_bytes_per_second"),
    text: (_, m) => `${bytes(rate(m, "jetstream_file_storage_bytes_per_second"))}/s`,
    total: (s) => `Total: ${bytes(s.jetstream?.stats?.storage, 2)}`,
  },
  {
    key: "jetstreamMemoryStorageBytesPerSecond",
    header: "JetStream Mem Storage",
    color: "var(--chart-2)",
    width: 180,
    value: (_, m) => rate(m, "jetstream_mem_storage_bytes_per_second"),
    text: (_, m) => `${bytes(rate(m, "jetstream_mem_storage_bytes_per_second"))}/s`,
    total: (s) => `Total: ${bytes(s.jetstream?.stats?.memory, 2)}`,
  },
  {
    key: "subscriptions",
    header: "Subscriptions",
    color: "var(--chart-2)",
    width: 120,
    value: (s) => s.subscriptions ?? 0,
    text: (s) => String(s.subscriptions ?? 0),
  },
];

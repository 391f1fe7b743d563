import { errorMessage } from "@/api/apiClient";
import { Button, CenteredSpinner } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useAccountz, useVarz } from "../api";
import { CopyValue } from "@/components/CopyValue";
import { InfoCard, type InfoRow } from "../components/InfoCard";
import { RefreshButton } from "@/components/RefreshButton";
import { formatDateTime } from "@/lib/notation/dateTime";
import { bytes, grouped, uptimeText } from "../format";
import type { Accountz, Varz } from "../types";

const dash = (v: unknown) => (v === undefined || v === null || v === "" ? "---" : String(v));
const limit = (v: WholeNumber | undefined) => (v === -1 ? "Unlimited" : v === undefined ? "---" : bytes(v, 1));
const reserved = (v: WholeNumber | undefined) => (v === undefined || v === -1 ? "---" : bytes(v, 1));

function generalRows(v: Varz): InfoRow[] {
  return [
    { label: "ID", help: "Auto-generated unique identifier for each server instance.", stacked: true, value: <CopyValue stopPropagation value={v.server_id}>{v.server_id}</CopyValue> },
    { label: "Name", stacked: true, value: v.server_name },
    { label: "Host/Port", value: `${v.host}:${v.port}` },
    {
      label: "Cluster",
      help: "The cluster this server belongs to. Clusters enable message routing and state sharing between servers for high availability.",
      value: dash(v.cluster?.name),
    },
    { label: "Jetstream Enabled", value: v.jetstream?.config ? "Yes" : "No" },
    { label: "Version", value: v.version },
    {
      label: "Tags",
      stacked: !!v.tags?.length,
      value: v.tags?.length ? (
        <span className="flex flex-wrap gap-1">
          {v.tags.map((t) => (
            <span key={t} className="rounded bg-raised px-1.5">
              {t}
            </span>
          ))}
        </span>
      ) : (
        "---"
      ),
    },
    {
      label: "System Account",
      help: "The system account name this server uses for internal communications and cluster operations.",
      value: dash(v.system_account),
    },
    { label: "GOMAXPROCS", help: "The most operating-system threads the server runs Go code on at once.", value: v.gomaxprocs },
    { label: "Config Load Time", stacked: true, value: formatDateTime(v.config_load_time, { precise: true }) },
  ];
}

function statsRows(v: Varz, a: Accountz): InfoRow[] {
  return [
    { label: "Active Accounts", value: a.accounts?.length ?? 0 },
    { label: "Active Connections", value: v.connections },
    {
      label: "Total Connections",
      help: "Cumulative counter of all connections established to this server since startup. This number only increases.",
      value: v.total_connections,
    },
    { label: "Slow Consumers", help: "Number of clients connected to this server that cannot keep up with message delivery rate.", value: v.slow_consumers },
    { label: "Subscriptions", value: v.subscriptions ?? 0 },
    { label: "Routes", help: "Number of direct connections this server has to other servers in the cluster.", value: v.routes ?? 0 },
    {
      label: "Gateways",
      help: "Number of gateway connections this server has to other clusters for cross-cluster messaging.",
      value: v.gateway?.gateways?.length ?? 0,
    },
    { label: "Uptime", value: uptimeText(v.start) },
    { label: "RTT", value: v.rtt },
    {
      label: "Connected Leaf Nodes",
      help: "Number of leaf nodes connected to this server. Leaf nodes extend cluster reach for edge scenarios.",
      value: v.leafnodes ?? 0,
    },
  ];
}

function jetStreamRows(v: Varz): InfoRow[] {
  const js = v.jetstream;
  const c = js.config!;
  const s = js.stats;
  return [
    { label: "Domain", help: "The JetStream domain this server belongs to for namespace isolation.", value: dash(c.domain) },
    { label: "Used / Max Mem", value: `${bytes(s?.memory, 1)} / ${limit(c.max_memory)}` },
    { label: "Used / Max Storage", value: `${bytes(s?.storage, 1)} / ${limit(c.max_storage)}` },
    { label: "Reserved Memory", help: "Memory pre-allocated by this server for JetStream operations.", value: reserved(s?.reserved_memory) },
    { label: "Reserved Storage", help: "Disk storage pre-allocated by this server for JetStream operations.", value: reserved(s?.reserved_storage) },
    { label: "Accounts", value: dash(s?.accounts) },
    { label: "Storage Directory", stacked: true, value: <CopyValue stopPropagation value={c.store_dir}>{dash(c.store_dir)}</CopyValue> },
    {
      label: "Meta Leader",
      help: "The server currently elected as JetStream leader for managing API operations and resource placement.",
      value: dash(js.meta?.leader),
    },
    { label: "Meta Peer", help: "This server's identifier in the JetStream RAFT group for maintaining data consistency.", value: dash(js.meta?.peer) },
    { label: "Cluster Size", value: dash(js.meta?.cluster_size) },
    { label: "Replicas", value: js.meta?.replicas?.length ?? 0 },
    {
      label: "Cluster Message Compression",
      help: "Whether this server supports S2 compression for JetStream streams to reduce storage usage.",
      value: c.compress_ok ? "Yes" : "No",
    },
    { label: "HA Assets", help: "Number of replicated streams and consumers this server participates in for high availability.", value: s?.ha_assets ?? 0 },
  ];
}

function utilizationRows(v: Varz): InfoRow[] {
  return [
    { label: "CPU Cores", value: v.cores },
    { label: "Used CPU", value: (v.cpu / 100).toLocaleString(undefined, { style: "percent", maximumFractionDigits: 2 }) },
    { label: "Used Memory", value: bytes(v.mem, 1) },
    { label: "Messages Sent", value: `${grouped(v.out_msgs)} / ${bytes(v.out_bytes, 1)}` },
    { label: "Messages Received", value: `${grouped(v.in_msgs)} / ${bytes(v.in_bytes, 1)}` },
  ];
}

function limitRows(v: Varz): InfoRow[] {
  return [
    { label: "Maximum Connections", value: v.max_connections },
    { label: "Maximum Subscriptions", value: v.max_subscriptions ?? 0 },
    { label: "Maximum Payload", help: "Maximum message size this server accepts (default: 1MB, max: 64MB).", value: bytes(v.max_payload, 1) },
    { label: "TLS Timeout", help: "Maximum time this server waits for TLS handshake completion (default: 2 seconds).", value: `${v.tls_timeout} seconds` },
    {
      label: "Write Deadline",
      help: "Maximum time this server waits when writing to clients before timing out (default: 10 seconds).",
      value: v.write_deadline,
    },
  ];
}

export default function ServerDetailsOverviewPage() {
  const ctx = useTabContext();
  const varz = useVarz(ctx.connectionID, ctx.routeInstanceId);
  const accountz = useAccountz(ctx.connectionID, ctx.routeInstanceId);
  const retry = () => {
    void varz.refetch();
    void accountz.refetch();
  };
  if (varz.isLoading || accountz.isLoading) return <CenteredSpinner debounce />;
  if (!varz.data || !accountz.data) {
    return (
      <div className="flex flex-col gap-3 p-4">
        <HotkeyBinding hotkey="Meta+r" description="Retry" onPress={retry} />
        <div role="alert" className="rounded-md border border-danger/50 bg-danger/10 px-4 py-3 text-sm text-danger">
          {varz.isError && <p>Failed to load server stats: {errorMessage(varz.error, "No error details")}</p>}
          {accountz.isError && <p>Failed to load server account details: {errorMessage(accountz.error, "No error details")}</p>}
        </div>
        <div className="flex items-center gap-2">
          <Button size="sm" onClick={retry}>
            Retry
          </Button>
          <RefreshButton queries={[varz, accountz]} defaultMode="5" />
        </div>
      </div>
    );
  }
  const v = varz.data;
  return (
    <div className="@container flex flex-col gap-3 p-3">
      <div className="flex justify-end">
        <RefreshButton queries={[varz, accountz]} defaultMode="5" hotkey />
      </div>
      <div className="grid grid-cols-1 gap-3 @[600px]:grid-cols-2 @[1100px]:grid-cols-3 @[1400px]:grid-cols-4">
        <InfoCard title="General" rows={generalRows(v)} />
        <InfoCard title="Stats" rows={statsRows(v, accountz.data)} />
        {v.jetstream?.config ? (
          <InfoCard title="JetStream" rows={jetStreamRows(v)} />
        ) : (
          <InfoCard title="JetStream">
            <p className="text-sm text-muted">JetStream not enabled</p>
          </InfoCard>
        )}
        <InfoCard title="Utilization" rows={utilizationRows(v)} />
        <InfoCard title="Limits" rows={limitRows(v)} />
      </div>
    </div>
  );
}

import { useAtomValue } from "jotai";
import { errorMessage } from "@/api/apiClient";
import { ErrorNotice } from "@/components/ErrorNotice";
import { CenteredSpinner, Tooltip } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useServers } from "../api";
import { CopyValue } from "@/components/CopyValue";
import { SystemAccountRequired } from "../components/Notices";
import { RefreshButton } from "@/components/RefreshButton";
import { ServerTable, type Column } from "../components/ServerTable";
import { bytes, mediumDateTime } from "../format";
import { apiErrorsText, isMetaLeader, storageCell, summarize } from "../model";
import type { Server } from "../types";
import { useOpenServerDetails } from "../useOpenServerDetails";

function StorageBar({ used, max }: { used: WholeNumber | undefined; max: WholeNumber | undefined }) {
  const cell = storageCell(used, max);
  if (!cell) return <span>---</span>;
  return (
    <div className="flex flex-col gap-0.5 text-xs">
      {cell.bar !== undefined && (
        <div className="h-1.5 w-full rounded bg-raised">
          <div className="h-1.5 rounded bg-purple-500" style={{ width: `${Math.min(100, cell.bar * 100)}%` }} />
        </div>
      )}
      <span>
        {cell.text} {cell.percent} {cell.unlimited && "Unlimited"}
      </span>
    </div>
  );
}

const COLUMNS: Column<Server>[] = [
  {
    id: "name",
    header: "Name",
    size: 200,
    cell: (s) => (
      <div className="flex flex-col">
        <CopyValue stopPropagation value={s.info.name}>
          <b>{s.info.name}</b>
        </CopyValue>
        <span className="truncate text-xs text-muted" title={s.info.host}>
          {s.info.host}
        </span>
      </div>
    ),
  },
  { id: "version", header: "Version", size: 80, cell: (s) => s.info.ver || "---" },
  { id: "cluster", header: "Cluster", size: 110, cell: (s) => s.info.cluster || "---" },
  {
    id: "js",
    header: "JetStream",
    size: 80,
    cell: (s) =>
      s.info.jetstream ? (
        <span className="flex gap-1">
          <Tooltip content="JetStream enabled">
            <span role="img" className="text-green-500" aria-label="JetStream enabled">✓</span>
          </Tooltip>
          {isMetaLeader(s.info.name, s.stats) && (
            <Tooltip content="JetStream Metadata Leader">
              <span role="img" className="text-purple-500" aria-label="JetStream Metadata Leader">✦</span>
            </Tooltip>
          )}
        </span>
      ) : (
        <Tooltip content="JetStream disabled">
          <span role="img" className="text-red-500" aria-label="JetStream disabled">✗</span>
        </Tooltip>
      ),
  },
  { id: "conns", header: "Conns", size: 60, cell: (s) => (s.stats.connections ?? 0).toFixed(0) },
  { id: "routes", header: "Routes", size: 60, cell: (s) => s.stats.routes?.length ?? 0 },
  { id: "gateways", header: "Gateways", size: 72, cell: (s) => s.stats.gateways?.length ?? 0 },
  { id: "rtt", header: "RTT", size: 70, cell: (s) => s.rtt },
  {
    id: "jestream-file-storage",
    header: "JetStream File Storage",
    size: 200,
    cell: (s) => <StorageBar used={s.stats.jetstream?.stats?.storage} max={s.stats.jetstream?.config?.max_storage} />,
  },
  {
    id: "jestream-memory-storage",
    header: "JetStream Memory Storage",
    size: 200,
    cell: (s) => <StorageBar used={s.stats.jetstream?.stats?.memory} max={s.stats.jetstream?.config?.max_memory} />,
  },
  { id: "api-requests", header: "API Requests", size: 110, cell: (s) => s.stats.jetstream?.stats?.api?.total ?? 0 },
  {
    id: "api-errors",
    header: "API Errors",
    size: 140,
    cell: (s) => apiErrorsText(s.stats.jetstream?.stats?.api?.errors, s.stats.jetstream?.stats?.api?.total),
  },
  {
    id: "uptime",
    header: "Uptime",
    size: 100,
    cell: (s) => (
      <Tooltip content={mediumDateTime(s.stats.start)}>
        <span>{s.stats.start_str}</span>
      </Tooltip>
    ),
  },
  { id: "slow", header: "Slow Consumers", size: 120, cell: (s) => s.stats.slow_consumers ?? 0 },
  { id: "memCpu", header: "Memory / CPU", cell: (s) => `${bytes(s.stats.mem, 1)} / ${(s.stats.cpu ?? 0).toFixed(0)} %` },
];

function Stat({ title, value }: { title: string; value: string | number }) {
  return (
    <div className="flex shrink-0 items-baseline gap-2 rounded-md border border-border bg-panel px-3 py-1.5 text-sm" data-testid="server-stat">
      <span className="text-muted">{title}</span>
      <span className="font-semibold">{value}</span>
    </div>
  );
}

export default function ServersListPage() {
  const ctx = useTabContext();
  const sys = useAtomValue(sysConnectionConfiguredAtom);
  const servers = useServers(ctx.connectionID);
  const open = useOpenServerDetails();
  if (!sys) return <SystemAccountRequired />;
  if (servers.isError && !servers.isFetching) return <ErrorNotice text={errorMessage(servers.error, "Failed to load the server details")} />;
  if (!servers.data) return <CenteredSpinner />;
  const sum = summarize(servers.data);
  return (
    <div className="flex h-full flex-col gap-3 p-3">
      <div className="flex items-center gap-2">
        <div className="flex flex-1 gap-2 overflow-x-auto">
          <Stat title="Servers" value={sum.servers} />
          <Stat title="Connections" value={sum.connections} />
          <Stat title="JetStream Servers" value={sum.jetStreamServers} />
          <Stat title="Memory Usage" value={bytes(sum.memory, 1)} />
          <Stat title="Clusters" value={sum.clusters} />
        </div>
        <RefreshButton queries={[servers]} defaultMode="10" hotkey />
      </div>
      <ServerTable id="servers_list" columns={COLUMNS} rows={servers.data} rowId={(s) => s.info.id} onRowClick={(s, e) => open(s.info, e)} />
    </div>
  );
}

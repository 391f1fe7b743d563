import type { ConnectionDTO, ConnectionDetailsDTO, ActiveConnectionDetailsDTO } from "./types";
import { AUTH_LABELS } from "./types";

function Side({ title, side, status }: { title: string; side: ConnectionDetailsDTO; status?: ActiveConnectionDetailsDTO | null }) {
  const rows: [string, string | undefined][] = [
    ["Status", status?.status?.toLowerCase()],
    side.context_connection
      ? ["NATS CLI Context", side.context_name || side.context_file_path]
      : ["Authentication Method", AUTH_LABELS[side.authentication_type ?? "none"]],
    ["Connected Server Name", status?.connected_server_name],
    ["Connected Cluster", status?.connected_cluster_name],
    ["Connected Server ID", status?.connected_server_id],
    ["RTT", status?.rtt !== undefined ? `${status.rtt.toFixed(1)} ms` : undefined],
  ];
  return (
    <div className="flex flex-col gap-1">
      <div className="text-xs font-semibold uppercase tracking-wide text-muted">{title}</div>
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5 text-xs">
        {rows.map(([k, v]) => (
          <div key={k} className="contents">
            <dt className="text-muted">{k}</dt>
            <dd className="truncate font-mono">{v || "—"}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

export function ConnectionInfoCard({ c, work, sys }: { c: ConnectionDTO; work?: ActiveConnectionDetailsDTO | null; sys?: ActiveConnectionDetailsDTO | null }) {
  const servers = work?.discovered_servers ?? [];
  return (
    <div className="flex w-80 flex-col gap-3 rounded-lg border border-border bg-panel p-3 shadow-2xl">
      <Side title="Work Connection" side={c.work_connection} status={work} />
      {c.sys_connection && <Side title="System Account Connection" side={c.sys_connection} status={sys} />}
      {servers.length > 0 ? (
        <div className="flex flex-col gap-1 text-xs">
          <div className="font-semibold text-muted">Discovered Servers</div>
          {servers.map((s) => (
            <div key={s} className="font-mono">
              {s}
            </div>
          ))}
        </div>
      ) : (
        <div className="text-xs text-muted">No additional servers discovered</div>
      )}
    </div>
  );
}

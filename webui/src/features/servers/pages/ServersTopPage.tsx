import * as Popover from "@radix-ui/react-popover";
import { useAtomValue } from "jotai";
import { memo, useMemo, useState, type ReactNode } from "react";
import { Button, Input, Spinner, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { shortcutText } from "@/hotkeys/hotkeys";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import { CopyValue } from "@/components/CopyValue";
import { SystemAccountRequired } from "../components/Notices";
import { ServerTable, type Column } from "../components/ServerTable";
import { shortId } from "../model";
import "../top/charts.css";
import { METRICS, type MetricDef, type ServerMetrics } from "../top/metrics";
import { filterRows, metaLeaderOf, orderedColumns, toggleAll, toggleMetric, type SeriesByMetric, type TopRow } from "../top/series";
import { HistoryChart } from "../top/HistoryChart";
import { Sparkline } from "../top/Sparkline";
import { useStatsWatch, watchParams } from "../top/useStatsWatch";
import { useOpenServerDetails } from "../useOpenServerDetails";

const TOGGLE_HOTKEY = "Meta+Enter";

// A row of the table with the server's chart series and latest rates.
interface RowView {
  row: TopRow;
  series: SeriesByMetric | undefined;
  metrics: ServerMetrics | undefined;
  leader: boolean;
}

const MetricCell = memo(function MetricCell({
  def,
  row,
  series,
  metrics,
}: {
  def: MetricDef;
  row: TopRow;
  series: SeriesByMetric | undefined;
  metrics: ServerMetrics | undefined;
}) {
  const points = series?.[def.key];
  // A server that stopped answering keeps its last values, greyed.
  return (
    <div className={`flex items-center gap-2 ${row.error ? "opacity-40" : ""}`} data-testid={`cell-${def.key}`}>
      <Popover.Root>
        <Popover.Trigger asChild>
          <button
            aria-label={`${def.header} history of ${row.info.name}`}
            className="rounded hover:bg-raised"
            onClick={(e) => e.stopPropagation()}
            onKeyDown={(e) => e.stopPropagation()}
          >
            <Sparkline points={points} color={def.color} />
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content sideOffset={4} className="z-50 rounded-md border border-border bg-panel p-2 shadow-lg">
            <HistoryChart def={def} points={points ?? []} server={row.info.name} />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <div className="flex flex-col text-xs">
        <span className="font-mono">{def.text(row.stats, metrics)}</span>
        {def.total && <span className="text-muted">{def.total(row.stats)}</span>}
      </div>
    </div>
  );
});

function ServerCell({ row, leader }: { row: TopRow; leader: boolean }) {
  return (
    <div className="flex flex-col">
      <span className="flex items-center gap-1">
        <CopyValue stopPropagation value={row.info.name}>
          <b>{row.info.name}</b>
        </CopyValue>
        {leader && (
          <Tooltip content="JetStream Meta Leader">
            <span role="img" aria-label="JetStream Meta Leader" className="text-purple-500">
              ✦
            </span>
          </Tooltip>
        )}
        {row.error && (
          <Tooltip content={row.error}>
            <span className="rounded border border-danger px-1 text-xs text-danger">Not responding</span>
          </Tooltip>
        )}
      </span>
      <span className="text-xs text-muted">
        <CopyValue stopPropagation value={row.info.id}>{shortId(row.info.id)}</CopyValue> {row.info.cluster}
      </span>
    </div>
  );
}

function Menu({ label, disabled, children }: { label: string; disabled: boolean; children: ReactNode }) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <Button size="sm" disabled={disabled}>
          {label}
        </Button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={4} className="z-50 w-64 rounded-md border border-border bg-panel p-2 text-sm shadow-lg">
          {children}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function MetricsMenu({ hidden, setHidden, disabled }: { hidden: string[]; setHidden: (h: string[]) => void; disabled: boolean }) {
  return (
    <Menu label="Metrics" disabled={disabled}>
      <div className="px-1 pb-1 text-xs font-semibold text-muted">Metrics</div>
      <label className="flex items-center gap-2 rounded px-1 py-1 hover:bg-raised">
        <input type="checkbox" checked={hidden.length === 0} onChange={() => setHidden(toggleAll(hidden))} />
        Toggle All
      </label>
      {METRICS.map((m) => (
        <label key={m.key} className="flex items-center gap-2 rounded px-1 py-1 hover:bg-raised">
          <input type="checkbox" checked={!hidden.includes(m.key)} onChange={() => setHidden(toggleMetric(hidden, m.key))} />
          <span className="inline-block h-2 w-2 rounded-full" style={{ background: m.color }} />
          {m.header}
        </label>
      ))}
    </Menu>
  );
}

export default function ServersTopPage() {
  const ctx = useTabContext();
  const { setParams } = useTabActions();
  const sys = useAtomValue(sysConnectionConfiguredAtom);
  const params = ctx.activeChildRoute.params ?? {};
  const wp = watchParams(params);
  const watch = useStatsWatch(ctx.connectionID, ctx.tabId, wp, setParams);
  const open = useOpenServerDetails();
  const [filter, setFilter] = useState("");
  const hidden = useMemo(() => (Array.isArray(params.hiddenCharts) ? (params.hiddenCharts as string[]) : []), [params.hiddenCharts]);
  const stored = Array.isArray(params.columnOrder) ? (params.columnOrder as string[]) : undefined;
  const order = orderedColumns(stored, hidden);
  const { state } = watch;

  const orderKey = order.join(",");
  const columns = useMemo<Column<RowView>[]>(() => {
    const byKey = new Map(METRICS.map((m) => [m.key as string, m]));
    return orderKey.split(",").map((id) => {
      if (id === "server") return { id, header: "Server", size: 220, cell: (v: RowView) => <ServerCell row={v.row} leader={v.leader} /> };
      const def = byKey.get(id)!;
      return {
        id,
        header: def.header,
        size: def.width,
        cell: (v: RowView) => <MetricCell def={def} row={v.row} series={v.series} metrics={v.metrics} />,
      };
    });
  }, [orderKey]);

  if (!sys) return <SystemAccountRequired />;
  const toggle = () => (wp.isMonitoring ? void watch.stop() : watch.start());
  const busy = watch.stopping || watch.loading;
  const leader = metaLeaderOf(state.rows);
  const rows: RowView[] = filterRows(state.rows, filter).map((row) => ({
    row,
    series: state.series[row.info.id],
    metrics: state.metrics[row.info.id],
    leader: !!leader && row.info.name === leader,
  }));
  const label = wp.isMonitoring ? "Stop Monitoring" : "Start Monitoring";
  return (
    <div className="flex h-full flex-col gap-3 p-3">
      <HotkeyBinding hotkey={TOGGLE_HOTKEY} description="Toggle server monitoring" onPress={toggle} />
      <div className="flex items-center gap-2">
        <Tooltip content={`${label} (${shortcutText(TOGGLE_HOTKEY)})`}>
          <Button variant={wp.isMonitoring ? "secondary" : "primary"} size="sm" onClick={toggle}>
            {busy ? <Spinner size={12} /> : wp.isMonitoring ? "■" : "▶"} {label}
          </Button>
        </Tooltip>
        <MetricsMenu hidden={hidden} setHidden={(h) => setParams((p) => ({ ...p, hiddenCharts: h }))} disabled={!wp.isMonitoring} />
        <Menu label="Filters" disabled={!wp.isMonitoring}>
          <div className="flex flex-col gap-1 text-xs">
            <label htmlFor="servers-top-cluster">Cluster</label>
            <Input id="servers-top-cluster" placeholder="Cluster name" value={filter} onChange={(e) => setFilter(e.target.value)} />
          </div>
        </Menu>
      </div>
      {!wp.isMonitoring && (
        <div className="rounded-md border border-dashed border-border p-6 text-center text-sm text-muted">
          Click "Start Monitoring" to begin collecting real-time server metrics and view live charts
        </div>
      )}
      {wp.isMonitoring && !watch.loading && Object.keys(state.series).length > 0 && (
        <ServerTable
          id="servers_top"
          columns={columns}
          rows={rows}
          rowId={(v) => v.row.info.id}
          onRowClick={(v, e) => open(v.row.info, e)}
          empty="No servers found"
          fillLastColumn={false}
        />
      )}
    </div>
  );
}

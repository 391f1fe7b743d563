import { createColumnHelper } from "@tanstack/react-table";
import { errorMessage } from "@/api/apiClient";
import { DataTable } from "@/components/dataTable/DataTable";
import { Button, Field, Input, Spinner } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { bufferSizeError, bufferSizeOf, canStartWatch, MAX_BUFFER_SIZE, MIN_BUFFER_SIZE, changeTabLabel, operationLabel, type KvBucketDTO, type KvWatchChangeDTO } from "../model";
import { useKvWatch } from "../useKvWatch";
import { useKvBucket } from "../api";

const col = createColumnHelper<KvWatchChangeDTO>();
const COLUMNS = [
  col.accessor("created", {
    header: "Time",
    size: 230,
    cell: (c) => <span title={c.getValue()}>{formatDateTime(c.getValue(), { precise: true })}</span>,
  }),
  col.accessor("operation", {
    header: "Operation",
    size: 110,
    cell: (c) => {
      const label = operationLabel(c.getValue());
      return <span className={`rounded border px-1.5 text-xs ${label === "PUT" ? "border-border" : "border-danger bg-danger/10 text-danger"}`}>{label}</span>;
    },
  }),
  col.accessor("key", { header: "Key", size: 200, cell: (c) => <span className="rounded bg-raised px-1.5 font-mono text-xs">{c.getValue()}</span> }),
  col.accessor("revision", { header: "Revision", size: 100 }),
  col.accessor("valueSize", {
    header: "Size",
    size: 100,
    cell: (c) => (operationLabel(c.row.original.operation) === "DELETE" ? "" : formatBytes(c.getValue(), 2)),
  }),
];

export default function KvWatchPage() {
  const ctx = useTabContext();
  const { params, setParams } = useTabParams();
  const { openTab } = useTabActions();
  const name = ctx.routeInstanceId;
  const bucket = useKvBucket<KvBucketDTO>(ctx.connectionID, name);
  const keys = typeof params.keys === "string" ? params.keys : ">";
  const bufferSize = bufferSizeOf(params.bufferSize);
  const watch = useKvWatch({ connectionID: ctx.connectionID, bucket: name, tabId: ctx.tabId, keys, bufferSize }, params, setParams);
  const bufferProblem = watch.watching ? undefined : bufferSizeError(bufferSize);
  const canSubmit = watch.watching ? !watch.pending : canStartWatch(keys, bufferSize) && !watch.pending;
  const submit = () => {
    if (!canSubmit) return;
    void (watch.watching ? watch.stop() : watch.start());
  };
  const openChange = (row: KvWatchChangeDTO, e: React.MouseEvent | React.KeyboardEvent) => {
    if (operationLabel(row.operation) !== "PUT") return;
    openTab({
      route: "kv-watch-change",
      routeInstanceId: row.id,
      label: changeTabLabel(row.key, row.revision, name),
      params: {
        updateId: row.id,
        activityId: params.activityId,
        key: row.key,
        revision: row.revision,
        bucketName: name,
        created: row.created,
        operation: row.operation,
        valueSize: row.valueSize,
      },
      activeChildRoute: { route: "content" },
      ...(e.altKey ? { splitLocation: "right" as const } : {}),
    });
  };
  if (bucket.isError) return <p className="p-4 text-sm text-danger">{errorMessage(bucket.error, "Failed to get bucket")}</p>;
  return (
    <div className="flex h-full flex-col gap-2 p-3">
      <form
        aria-label="Watch KV Bucket"
        className="flex items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Field label="Keys" htmlFor="kv-watch-keys">
          <Input id="kv-watch-keys" value={keys} disabled={watch.watching} onChange={(e) => setParams((p) => ({ ...p, keys: e.target.value }))} />
        </Field>
        <Field label="Buffer Size" htmlFor="kv-watch-buffer" tooltip={`The number of changes to keep in memory. Must be between ${MIN_BUFFER_SIZE} and ${MAX_BUFFER_SIZE}.`}>
          <Input
            id="kv-watch-buffer"
            className="w-28"
            value={Number.isNaN(bufferSize) ? "" : String(bufferSize)}
            disabled={watch.watching}
            aria-invalid={bufferProblem ? true : undefined}
            aria-describedby={bufferProblem ? "kv-watch-buffer-error" : undefined}
            onChange={(e) => setParams((p) => ({ ...p, bufferSize: e.target.value }))}
          />
        </Field>
        <HotkeyBinding hotkey="Meta+Enter" description={watch.watching ? "Stop Watching" : "Start Watching"} onPress={submit} enabledInInputs />
        <Button type="submit" variant="primary" disabled={!canSubmit}>
          {watch.watching ? "Stop" : "Watch"}
        </Button>
        {watch.rows.length > 0 && (
          <>
            <HotkeyBinding hotkey="Meta+Backspace" description="Clear changes" onPress={watch.clear} />
            <Button onClick={watch.clear}>Clear</Button>
          </>
        )}
        {(watch.open || watch.pending) && <Spinner size={14} />}
      </form>
      {bufferProblem && (
        <p id="kv-watch-buffer-error" className="text-xs text-danger">
          {bufferProblem}
        </p>
      )}
      {watch.error && <p className="text-sm text-danger">{watch.error}</p>}
      {watch.stopped !== undefined && (
        <p role="status" className="text-xs text-danger" data-testid="kv-watch-stopped">
          Watch stopped: {watch.stopped}. It resumes once the connection is back.
        </p>
      )}
      {(watch.watching || watch.rows.length > 0) && (
        <div className="min-h-0 flex-1">
          <DataTable
            tableId="kv_watch"
            data={watch.rows}
            columns={COLUMNS}
            getRowId={(r) => `${r.key}-${r.revision}`}
            onRowClick={openChange}
            emptyText="No changes yet"
          />
        </div>
      )}
    </div>
  );
}

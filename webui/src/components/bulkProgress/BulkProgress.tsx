import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef } from "react";
import { IconCheck, IconX } from "@/components/icons";
import { Spinner } from "@/components/ui";
// One item's outcome in a bulk run over a backend socket.
export interface BulkItemResult {
  id: string;
  name: string;
  success: boolean;
  durationMs: number;
  error?: string;
  warning?: string;
}

interface BulkRun<R extends BulkItemResult> {
  total: number | undefined;
  results: R[];
}

interface ListOptions<R extends BulkItemResult> {
  rowHeight: number;
  overscan?: number;
  // A label shown before the item's name (the kind of item, say).
  kindOf?: (r: R) => string;
  successLabel?: string;
}

// The progress of a bulk run: counts, a bar, and the results as a virtual list.
export function BulkProgress<R extends BulkItemResult>({
  run,
  running,
  testId = "bulk-progress",
  ...list
}: { run: BulkRun<R>; running: boolean; testId?: string } & ListOptions<R>) {
  if (run.total === undefined) {
    return running ? (
      <div className="flex items-center gap-2 text-sm text-muted">
        <Spinner /> Initializing...
      </div>
    ) : null;
  }
  const ok = run.results.filter((r) => r.success).length;
  const failed = run.results.length - ok;
  const share = run.total === 0 ? 100 : (run.results.length / run.total) * 100;
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid={testId}>
      <div className="flex justify-between">
        <span>
          Progress: {run.results.length} / {run.total}
        </span>
        <span>
          {ok} success, {failed} errors
        </span>
      </div>
      <div className="h-2 overflow-hidden rounded bg-raised" role="progressbar" aria-valuenow={Math.round(share)} aria-valuemin={0} aria-valuemax={100}>
        <div className="h-full bg-accent transition-all" style={{ width: `${share}%` }} />
      </div>
      <ResultList results={run.results} {...list} />
      {running && run.results.length < run.total && <div className="text-muted">Processing...</div>}
    </div>
  );
}

function ResultList<R extends BulkItemResult>({ results, rowHeight, overscan, kindOf, successLabel = "Succeeded" }: { results: R[] } & ListOptions<R>) {
  const scroller = useRef<HTMLDivElement>(null);
  // Results arrive at the top: sizes measured follow the result, not its place,
  // or a row that wraps would keep the height of the one it replaced.
  // eslint-disable-next-line react-hooks/incompatible-library
  const v = useVirtualizer({
    count: results.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    getItemKey: (i) => results[i].id,
    overscan,
  });
  if (results.length === 0) return null;
  return (
    <div ref={scroller} className="max-h-60 overflow-auto rounded-md border border-border" data-testid="bulk-results">
      <div className="relative" style={{ height: v.getTotalSize() }}>
        {v.getVirtualItems().map((item) => {
          const r = results[item.index];
          return (
            <div
              key={r.id}
              ref={v.measureElement}
              data-index={item.index}
              className="absolute inset-x-0 flex items-start gap-2 px-2 py-1"
              style={{ top: item.start }}
            >
              {r.success ? <IconCheck className="mt-0.5 shrink-0 text-green-500" aria-label={successLabel} /> : <IconX className="mt-0.5 shrink-0 text-danger" aria-label="Failed" />}
              <div className="min-w-0 flex-1">
                <div className="flex gap-2">
                  {kindOf && <span className="text-muted">{kindOf(r)}</span>}
                  <span className="truncate font-medium">{r.name}</span>
                  <span className="ml-auto text-muted">{(r.durationMs / 1000).toFixed(2)}s</span>
                </div>
                {!r.success && r.error && <div className="break-words text-xs text-danger">{r.error}</div>}
                {r.success && r.warning && <div className="break-words text-xs text-amber-500">{r.warning}</div>}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

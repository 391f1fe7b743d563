import { useState } from "react";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { Dialog } from "@/components/Dialog";
import { IconActivity, IconAlert, IconArchive, IconCheck, IconDatabase, IconDownload, IconServer, IconStop, IconUpload, IconX } from "@/components/icons";
import { useNow } from "@/components/RelativeTime";
import { Button, Spinner, Tooltip, cn } from "@/components/ui";
import { durationWords } from "@/lib/notation/relativeTime";
import { isRunning, statusLine, WATCH_CHILD_ROUTES, type ActivityStatusDTO } from "./model";

const TYPE_ICONS: Record<string, typeof IconActivity> = {
  STREAM_BACKUP: IconArchive,
  STREAM_RESTORE: IconArchive,
  KV_WATCH: IconDatabase,
  OBJECT_STORE_PUT_OBJECTS: IconUpload,
  OBJECT_STORE_GET_OBJECTS: IconDownload,
  SERVER_STATS_WATCH: IconServer,
};

const BADGE: Record<string, string> = {
  running: "bg-accent/20 text-accent",
  SUCCESS: "bg-green-500/20 text-green-500",
  FAIL: "bg-danger/20 text-danger",
  ABORT: "bg-slate-500/20 text-slate-400",
};

function elapsed(a: ActivityStatusDTO, now: number): string {
  if (!a.started_at) return "";
  const start = new Date(a.started_at).getTime();
  const end = a.stopped_at ? new Date(a.stopped_at).getTime() : now;
  return durationWords(Math.max(0, (end - start) / 1000));
}

export function ActivityRow({ activity: a, connectionID, onJump }: { activity: ActivityStatusDTO; connectionID: string; onJump: (tabId: string, child: string) => void }) {
  const now = useNow(isRunning(a));
  const [details, setDetails] = useState(false);
  const running = isRunning(a);
  const Icon = TYPE_ICONS[a.type] ?? IconActivity;
  const watchRoute = WATCH_CHILD_ROUTES[a.type];
  const jumpable = running && !!watchRoute && !!a.tab_id;
  const stop = (e: React.MouseEvent) => {
    e.stopPropagation();
    void api.put(`/api/connections/${encode(connectionID)}/activities/${encode(a.id)}/abort`).catch(() => undefined);
  };
  const content = (
    <>
      <span className={cn("flex h-8 w-8 shrink-0 items-center justify-center rounded-full", BADGE[a.result ?? "running"])}>
        <Icon width={14} height={14} />
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5">
          {running ? <Spinner size={12} /> : a.result === "SUCCESS" ? <IconCheck width={12} height={12} className="text-green-500" /> : a.result === "FAIL" ? <IconX width={12} height={12} className="text-danger" /> : null}
          <Tooltip content={a.title}>
            <span className={cn("min-w-0 flex-1 truncate text-sm font-medium", !running && "text-muted")}>{a.title}</span>
          </Tooltip>
          {running && (
            <Tooltip content="Stop">
              <Button size="sm" variant="ghost" className="h-6 px-1.5" onClick={stop} aria-label="Stop">
                <IconStop width={12} height={12} /> Stop
              </Button>
            </Tooltip>
          )}
          {a.result === "FAIL" && a.failed_short_message && (
            <Button
              size="sm"
              variant="ghost"
              className="h-6 px-1.5"
              aria-label="Error Details"
              onClick={(e) => {
                e.stopPropagation();
                if (a.failed_long_message) setDetails(true);
              }}
            >
              <IconAlert width={12} height={12} />
            </Button>
          )}
        </div>
        <div className={cn("truncate text-xs", a.result === "FAIL" ? "text-danger" : "text-muted")}>{statusLine(a)}</div>
        {a.has_progress && (
          <div className="mt-1 flex items-center gap-2">
            <div className="h-1.5 flex-1 overflow-hidden rounded bg-raised">
              <div className={cn("h-full", running ? "bg-accent" : "bg-muted")} style={{ width: `${a.progress ?? 0}%` }} />
            </div>
            <span className="text-[11px] tabular-nums text-muted">{(a.progress ?? 0).toFixed(1)}%</span>
          </div>
        )}
        <div className="text-right text-[11px] text-muted">{elapsed(a, now)}</div>
      </div>
      <Dialog open={details} onOpenChange={setDetails} title="Error Details" className="w-[40rem]">
        <pre className="max-h-80 overflow-auto whitespace-pre-wrap rounded-md bg-raised p-3 font-mono text-xs" data-testid="error-details">
          {a.failed_long_message}
        </pre>
      </Dialog>
    </>
  );
  if (!jumpable) {
    return (
      <div className="flex gap-2.5 border-b border-border px-3 py-2" data-testid="activity-row" data-result={a.result ?? "running"}>
        {content}
      </div>
    );
  }
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={() => onJump(a.tab_id!, watchRoute)}
      onKeyDown={(e) => e.key === "Enter" && onJump(a.tab_id!, watchRoute)}
      className="flex cursor-pointer gap-2.5 border-b border-border px-3 py-2 hover:bg-raised"
      data-testid="activity-row"
      data-result="running"
    >
      {content}
    </div>
  );
}

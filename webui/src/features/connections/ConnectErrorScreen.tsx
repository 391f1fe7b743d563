import { ApiError } from "@/api/apiClient";
import { Button } from "@/components/ui";
import type { ConnectResultDTO } from "./types";
import { useConnectionActions } from "./useConnectionActions";

function resultOf(err: Error | undefined): ConnectResultDTO | undefined {
  if (!(err instanceof ApiError)) return undefined;
  const d = err.data;
  if (d && typeof d === "object" && "work_connected" in d) return d as ConnectResultDTO;
  return undefined;
}

export function ConnectErrorScreen({ error }: { error: Error }) {
  const { retry } = useConnectionActions();
  const r = resultOf(error);
  return (
    <div className="flex h-full items-center justify-center p-8" data-testid="connect-error">
      <div className="flex w-full max-w-xl flex-col gap-4 rounded-xl border border-danger/40 bg-panel p-6">
        <div className="flex items-center justify-between">
          <h2 className="text-xl font-semibold text-danger">Connection Failed</h2>
          {r && (
            <Button variant="primary" onClick={() => retry()}>
              Retry
            </Button>
          )}
        </div>
        {!r ? (
          <p className="text-muted">No connection error details available</p>
        ) : (
          <>
            {r.general_error && <p className="text-sm">{r.general_error}</p>}
            <Side title="Work Connection:" connected={r.work_connected} error={r.work_connection_error} />
            {r.has_sys && <Side title="System Account Connection:" connected={r.sys_connected} error={r.sys_connection_error} />}
          </>
        )}
      </div>
    </div>
  );
}

function Side({ title, connected, error }: { title: string; connected: boolean; error?: string }) {
  return (
    <div className="flex flex-col gap-1 rounded-md bg-raised p-3 text-sm">
      <div className="font-medium">
        {title} <span className={connected ? "text-ok" : "text-danger"}>{connected ? "Connection established" : "Not connected"}</span>
      </div>
      {!connected && <code className="whitespace-pre-wrap font-mono text-xs text-muted">{error || "No error details available"}</code>}
    </div>
  );
}

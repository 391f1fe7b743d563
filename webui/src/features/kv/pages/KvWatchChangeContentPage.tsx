import { errorMessage } from "@/api/apiClient";
import { CodeEditor } from "@/components/codeEditor/CodeEditor";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import { useTabContext } from "@/workspace/TabContext";
import { operationLabel } from "../model";
import { useKvWatchUpdate } from "../api";

// One change a watch recorded: its facts from the tab, its value from the backend.
export default function KvWatchChangeContentPage() {
  const ctx = useTabContext();
  const p = ctx.params;
  const text = (v: unknown) => (v === undefined || v === null ? "" : String(v));
  const change = useKvWatchUpdate<{ value: string; language: string }>(ctx.connectionID, text(p.bucketName), text(p.activityId), text(p.updateId), {
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });
  const facts: [string, string][] = [
    ["Key", text(p.key)],
    ["Revision", text(p.revision)],
    ["Operation", operationLabel(text(p.operation))],
    ["Created", formatDateTime(text(p.created), { precise: true })],
    ["Value Size", typeof p.valueSize === "number" ? formatBytes(p.valueSize, 2) : text(p.valueSize)],
    ["KV Bucket", text(p.bucketName)],
  ];
  return (
    <div className="flex h-full flex-col">
      <div className="flex flex-wrap gap-6 border-b border-border px-3 py-2">
        {facts.map(([label, value]) => (
          <div key={label} className="flex flex-col">
            <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
            <span className="font-mono text-sm">{value}</span>
          </div>
        ))}
      </div>
      {change.isError ? (
        <p className="p-3 text-sm text-danger">{errorMessage(change.error, change.error.message)}</p>
      ) : (
        change.data && (
          <div className="min-h-0 flex-1" data-testid="kv-change-value">
            <CodeEditor code={change.data.value} readonly defaultLang={change.data.language} />
          </div>
        )
      )}
    </div>
  );
}

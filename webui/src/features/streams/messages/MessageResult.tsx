import { CodeEditor } from "@/components/codeEditor/CodeEditor";
import { CopyValue } from "@/components/CopyValue";
import { Alert, cn } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import type { MsgDTO, MsgResultDTO } from "../types";
import { TransformIndicator } from "./TransformIndicator";

function Headers({ message }: { message: MsgDTO }) {
  const entries = Object.entries(message.header ?? {});
  if (entries.length === 0) return <div className="p-3 text-sm text-muted">No headers present</div>;
  return (
    <div className="flex flex-col gap-1 p-3 font-mono text-xs">
      {entries.flatMap(([name, values]) =>
        values.map((v, i) => (
          <div key={`${name}-${i}`} className="flex gap-2">
            <CopyValue value={name}>{name}:</CopyValue>
            <CopyValue value={v}>{v}</CopyValue>
          </div>
        )),
      )}
    </div>
  );
}

// One message of the message tab: its facts, and its payload or its headers.
export function MessageResult({ result, prefix, title, tab, onTab }: {
  result: MsgResultDTO;
  prefix: string;
  title: string;
  tab: "payload" | "headers";
  onTab: (tab: "payload" | "headers") => void;
}) {
  const m = result.msg;
  if (!m) return <Alert variant="destructive">{`${prefix}${result.error || "Unknown error"}`}</Alert>;
  const headerCount = Object.keys(m.header ?? {}).length;
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col rounded-md border border-border" data-testid="message-result">
      <div className="flex flex-wrap items-center gap-4 border-b border-border px-3 py-2 text-xs">
        <span>
          <span className="text-muted">Sequence </span>
          {m.sequence}
        </span>
        <span className="flex gap-1">
          <span className="text-muted">Subject </span>
          <CopyValue value={m.subject}>{m.subject}</CopyValue>
        </span>
        <span>
          <span className="text-muted">Received </span>
          {formatDateTime(m.created)}
        </span>
        <span>
          <span className="text-muted">Size </span>
          {formatBytes(m.data_len)}
        </span>
      </div>
      <div role="tablist" className="flex gap-1 border-b border-border px-2">
        {(["payload", "headers"] as const).map((t) => (
          <button
            key={t}
            role="tab"
            aria-selected={tab === t}
            onClick={() => onTab(t)}
            className={cn("flex items-center gap-1 px-2 py-1 text-sm", tab === t ? "border-b-2 border-accent" : "text-muted")}
          >
            {t === "payload" ? (
              <>
                Payload <TransformIndicator message={m} />
              </>
            ) : (
              `Headers (${headerCount})`
            )}
          </button>
        ))}
      </div>
      <div className="min-h-[200px] flex-1">
        {tab === "payload" ? (
          <CodeEditor key={m.sequence} code={m.data_str ?? ""} readonly defaultLang={m.language || "plaintext"} allowFullscreen fullscreenTitle={title} className="h-full" />
        ) : (
          <Headers message={m} />
        )}
      </div>
    </div>
  );
}

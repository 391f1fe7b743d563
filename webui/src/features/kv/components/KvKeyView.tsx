import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { CodeEditor } from "@/components/codeEditor/CodeEditor";
import { Button, Input, Spinner, Tooltip } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import { useTabContext } from "@/workspace/TabContext";
import type { KvEntryDTO } from "../model";
import { Menu } from "@/components/ActionMenu";
import { useKvKey, useKvKeysWithValues } from "../api";

const NO_DETAILS = "Failed to load the key: No error details available";

export interface KeyActions {
  edit: (key: string, revision?: number) => void;
  remove: (keys: string[], op: "delete" | "purge") => void;
}

// One selected key: its latest value, or an older revision picked in "History".
export function KvKeyView({ bucket, name, actions, readOnly }: { bucket: string; name: string; actions: KeyActions; readOnly: boolean }) {
  const ctx = useTabContext();
  const [revisionText, setRevisionText] = useState("");
  const revision = /^\d+$/.test(revisionText) ? Number(revisionText) : undefined;
  const latest = useKvKeysWithValues<{ kvs: Record<string, KvEntryDTO> }>(ctx.connectionID, bucket, [name], { enabled: revision === undefined });
  const older = useKvKey<KvEntryDTO>(ctx.connectionID, bucket, name, revision, { enabled: revision !== undefined });
  const query = revision === undefined ? latest : older;
  const entry = revision === undefined ? latest.data?.kvs?.[name] : older.data;
  const copy = (text: string, what: string) => void navigator.clipboard.writeText(text).then(() => toast.success(`Copied ${what} to clipboard`, { duration: 1400 }));
  return (
    <section className="flex h-full min-h-0 flex-col border-b border-border" data-testid="kv-key-view" aria-label={`Key ${name}`}>
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5">
        <Tooltip content="Refresh Key">
          <Button size="sm" variant="ghost" aria-label="Refresh Key" onClick={() => void query.refetch()}>
            {query.isFetching ? <Spinner size={12} /> : "↻"}
          </Button>
        </Tooltip>
        <Menu
          label="Key Actions"
          items={[
            { label: "Edit", onSelect: () => actions.edit(name, entry?.revision), disabled: readOnly },
            { label: "Copy Key", onSelect: () => copy(name, "key") },
            ...(entry?.valueIsComplete ? [{ label: "Copy Value", onSelect: () => copy(entry.value, "value") }] : []),
            { label: "Delete", onSelect: () => actions.remove([name], "delete"), disabled: readOnly },
            { label: "Purge", onSelect: () => actions.remove([name], "purge"), disabled: readOnly },
          ]}
        />
        <span className="truncate font-mono text-sm font-medium">{name}</span>
        <div className="ml-auto w-28 shrink-0">
          <Input
            aria-label="Show revision"
            title="History: the revision to show"
            placeholder="latest revision"
            className="h-6 text-xs"
            value={revisionText}
            onChange={(e) => setRevisionText(e.target.value.trim())}
          />
        </div>
      </div>
      {query.isError ? (
        <p className="p-3 text-sm text-danger">{errorMessage(query.error, NO_DETAILS)}</p>
      ) : entry ? (
        <div className="flex min-h-0 flex-1 flex-col">
          <div className="flex gap-4 px-3 py-1 text-xs text-muted" data-testid="kv-key-meta">
            <span>
              Revision: <b className="text-fg">{entry.revision}</b>
            </span>
            <span>
              Size: <b className="text-fg">{formatBytes(entry.size)}</b>
            </span>
            <span>
              Created: <b className="text-fg">{formatDateTime(entry.created, { precise: true })}</b>
            </span>
          </div>
          <div className="min-h-24 flex-1" data-testid="kv-key-value">
            <CodeEditor code={entry.value} readonly defaultLang={entry.language} allowFullscreen fullscreenTitle={`Key: ${name}`} />
          </div>
        </div>
      ) : null}
    </section>
  );
}

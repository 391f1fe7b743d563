import { useRef, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { CodeEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog } from "@/components/Dialog";
import { Button, Field, Input, Spinner } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { useKvKey, useSaveKey } from "../api";
import { keyChangeErrorText, keyError, type KvEntryDTO } from "../model";

const NO_DETAILS = "Failed to load the key: No error details available";

// Creates a key, or a new revision of an existing one (`existingKey`).
export function KvKeyFormDialog({ bucket, existingKey, revision, onClose }: { bucket: string; existingKey?: string; revision?: number; onClose: () => void }) {
  const ctx = useTabContext();
  const existing = existingKey !== undefined;
  const loaded = useKvKey<KvEntryDTO>(ctx.connectionID, bucket, existingKey ?? "", revision, { enabled: existing, refetchOnWindowFocus: false });
  if (existing && !loaded.data) {
    return (
      <Dialog open onOpenChange={(open) => !open && onClose()} title="Create New Revision">
        {loaded.isError ? <p className="text-sm text-danger">{errorMessage(loaded.error, NO_DETAILS)}</p> : <Spinner />}
      </Dialog>
    );
  }
  return <KeyForm bucket={bucket} existingKey={existingKey} entry={loaded.data} onClose={onClose} />;
}

function KeyForm({ bucket, existingKey, entry, onClose }: { bucket: string; existingKey?: string; entry?: KvEntryDTO; onClose: () => void }) {
  const ctx = useTabContext();
  const existing = existingKey !== undefined;
  const save = useSaveKey(ctx.connectionID, bucket);
  const [key, setKey] = useState(existingKey ?? "");
  const [value, setValue] = useState(entry?.value ?? "");
  // A new generation remounts the editor empty for "Create more".
  const [editorGeneration, setEditorGeneration] = useState(0);
  const [ensure, setEnsure] = useState(true);
  const [createMore, setCreateMore] = useState(false);
  const keyInput = useRef<HTMLInputElement>(null);

  const submit = () =>
    save.mutateAsync(
      { key: key.trim(), value, existing, ensureRevision: ensure, revision: entry?.revision ?? 0 },
      {
        onSuccess: () => {
          toast.success(`Key ${existing ? "updated" : "created"}`);
          if (!existing && createMore) {
            setKey("");
            setValue("");
            setEditorGeneration((g) => g + 1);
            keyInput.current?.focus();
          } else onClose();
        },
      },
    );
  const title = existing ? "Create New Revision" : "Create Key";
  const keyProblem = existing ? undefined : keyError(key.trim());
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={title}
      className="w-[44rem]"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" onClick={submit} disabled={!!keyProblem || save.isPending || (existing && !entry)}>
            {save.isPending && <Spinner size={12} />}
            {title}
          </Button>
        </>
      }
    >
      <Field label="Key" htmlFor="kv-key-name" error={key !== "" ? keyProblem : undefined}>
        <Input ref={keyInput} id="kv-key-name" value={key} maxLength={100} disabled={existing} onChange={(e) => setKey(e.target.value)} />
      </Field>
      <div className="flex flex-col gap-1 text-sm">
        Value
        <div className="h-48 rounded border border-border" data-testid="kv-value-editor">
          <CodeEditor key={editorGeneration} code={editorGeneration === 0 ? (entry?.value ?? "") : ""} defaultLang="json" autoFormatEnabled onChange={setValue} />
        </div>
      </div>
      {existing ? (
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={ensure} onChange={(e) => setEnsure(e.target.checked)} />
          <span>
            Make sure that revision {entry?.revision ?? ""} is the latest <span className="text-muted">(optimistic concurrency control)</span>
          </span>
        </label>
      ) : (
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={createMore} onChange={(e) => setCreateMore(e.target.checked)} />
          Create more
        </label>
      )}
      {save.isError && (
        <p role="alert" className="text-sm text-danger">
          {keyChangeErrorText(errorMessage(save.error, "An error occurred, no error details available."))}
        </p>
      )}
    </Dialog>
  );
}

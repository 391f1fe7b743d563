import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { connectionPath } from "@/api/query";
import { CodeEditor, DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { PreviewFailedDialog } from "@/components/PreviewFailedDialog";
import { Button } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { saveFileDialog, writeTextFile } from "@/shell/bridge";
import { bucketPath } from "../api";
import { comparableConfigs, sortedJson } from "@/lib/configComparison";
import { EditConflicts } from "@/components/EditConflicts";
import { mergeEdits } from "@/lib/edits";
import { bucketConfig, KV_FIELD_LABELS, previewFileName, valuesFromBucket, type KvFormValues, type StreamConfigLike } from "./formModel";

// Asks the backend once for what the open dialog shows; a failure is not retried.
function useAnswer<T>(key: unknown[], request: () => Promise<T>) {
  const q = useQuery({ queryKey: ["kv-form", ...key], queryFn: request, retry: false, gcTime: 0, staleTime: Infinity, refetchOnWindowFocus: false, refetchOnReconnect: false });
  return { answer: q.data, failed: q.isError, reason: q.isError ? errorMessage(q.error, "") : "" };
}

async function saveConfig(text: string, preview: unknown) {
  try {
    const path = await saveFileDialog({ title: "Save KV Bucket Config Preview", defaultPath: previewFileName(preview), filters: [{ name: "JSON", extensions: ["json"] }] });
    if (!path) return;
    await writeTextFile(path, text);
    toast.success("KV bucket configuration saved successfully");
  } catch (e) {
    toast.error(`Failed to save configuration: ${e instanceof Error ? e.message : String(e)}`);
  }
}

// The stream configuration the backend derives from the form: to confirm a
// create, or only to look at ("preview").
export function PreviewDialog({ values, mode, onCreate, onClose }: { values: KvFormValues; mode: "confirm" | "preview"; onCreate: () => unknown; onClose: () => void }) {
  const ctx = useTabContext();
  const state = useAnswer(["preview", ctx.connectionID, values], () => api.post<unknown>(`${connectionPath(ctx.connectionID)}/kv_buckets/preview-config`, bucketConfig(values)));
  const text = state.answer !== undefined ? sortedJson(state.answer) : undefined;
  if (state.failed) return <PreviewFailedDialog reason={state.reason} onClose={onClose} />;
  const confirm = mode === "confirm";
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={confirm ? "Confirm KV Bucket Creation" : "KV Bucket Configuration Preview"}
      description={confirm ? "Please review the configuration that will be created." : undefined}
      className="w-[48rem]"
      footer={
        <>
          <Button disabled={!text} onClick={() => text && void saveConfig(text, state.answer)}>
            Save Config
          </Button>
          <div className="flex-1" />
          {confirm ? (
            <>
              <Button onClick={onClose}>Cancel</Button>
              <Button variant="primary" disabled={!text} onClick={onCreate}>
                Create KV Bucket
              </Button>
            </>
          ) : (
            <Button onClick={onClose}>Close</Button>
          )}
        </>
      }
    >
      {text ? (
        <div className={DIALOG_EDITOR_CLASS} data-testid="kv-preview">
          <CodeEditor code={text} readonly defaultLang="json" />
        </div>
      ) : (
        <p className="text-sm text-muted">Generating configuration preview...</p>
      )}
    </Dialog>
  );
}

// The edit form's values as it opened and as the user left them.
export interface BucketEdit {
  start: KvFormValues;
  edited: KvFormValues;
}

// The bucket as the server holds it now with the user's edits on top, the
// configuration the backend's dry run derives from that, and the fields the
// user changed that were changed elsewhere too.
async function dryRunOfEdits(connectionID: string, bucket: string, edit: BucketEdit) {
  const path = bucketPath(connectionID, bucket);
  const current = await api.get<{ config: StreamConfigLike }>(path);
  const { merged, conflicts } = mergeEdits(edit.start, edit.edited, valuesFromBucket(current.config, "edit"));
  const answer = await api.post<{ original_config: unknown; updated_config: unknown }>(`${path}/dry-run`, { updated_config: bucketConfig(merged) });
  return { ...answer, conflicts };
}

// The bucket's configuration before and after the form's changes, from the
// backend's dry run: to confirm an update, or only to compare.
export function DryRunDialog({ bucket, edit, mode, onConfirm, onClose }: {
  bucket: string;
  edit: BucketEdit;
  mode: "confirm" | "compare";
  onConfirm: (updated: unknown) => unknown;
  onClose: () => void;
}) {
  const ctx = useTabContext();
  const state = useAnswer(["dry-run", ctx.connectionID, bucket, edit], () => dryRunOfEdits(ctx.connectionID, bucket, edit));
  const confirm = mode === "confirm";
  const updated = state.answer?.updated_config;
  const [originalShown, updatedShown] = comparableConfigs(state.answer?.original_config, updated);
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={confirm ? "Confirm KV Bucket Configuration Changes" : "KV Bucket Configuration Diff"}
      description={confirm ? `Review the changes to bucket "${bucket}" before applying them.` : `Comparing current configuration with your changes for bucket "${bucket}".`}
      className="w-[60rem]"
      footer={
        confirm ? (
          <>
            <Button onClick={onClose}>Cancel</Button>
            <Button variant="primary" disabled={!updated} onClick={() => updated && onConfirm(updated)}>
              Confirm Changes
            </Button>
          </>
        ) : (
          <Button onClick={onClose}>Close</Button>
        )
      }
    >
      {state.answer && <EditConflicts conflicts={state.answer.conflicts} labels={KV_FIELD_LABELS} />}
      <div className="text-sm font-semibold">KV Bucket Configuration (Original → New)</div>
      {state.failed ? (
        confirm && (
          <div className="text-sm">
            <p className="text-danger">Failed to run configuration dry-run</p>
            <p className="text-muted">Showing comparison without server-side validation</p>
          </div>
        )
      ) : state.answer ? (
        <div className={DIALOG_EDITOR_CLASS} data-testid="kv-dry-run">
          <DiffEditor originalCode={sortedJson(originalShown)} modifiedCode={sortedJson(updatedShown)} language="json" readonly />
        </div>
      ) : (
        confirm && <p className="text-sm text-muted">Running configuration dry-run...</p>
      )}
    </Dialog>
  );
}

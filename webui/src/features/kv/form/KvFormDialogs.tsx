import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { connectionPath } from "@/api/query";
import { CodeEditor, DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { PreviewFailedDialog } from "@/components/PreviewFailedDialog";
import { Button, Spinner } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { saveFileDialog, writeTextFile } from "@/shell/bridge";
import { bucketPath } from "../api";
import { comparableConfigs, sortedJson } from "@/lib/configComparison";
import { ConfirmAgainNotice, EditConflicts } from "@/components/EditConflicts";
import { mergeEdits, type EditConflict } from "@/lib/edits";
import { useConfirmOnCurrent, type Found } from "@/lib/useConfirmOnCurrent";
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

interface DryRunAnswer {
  original_config: unknown;
  updated_config: unknown;
}

// The configuration the backend's dry run derives from the user's edits on top
// of the bucket as a read found it, and the fields the user changed that were
// changed elsewhere too. A bucket that could not be read, or a dry run that
// failed, gives no configuration to send.
interface BucketComparison {
  answer?: DryRunAnswer & { conflicts: EditConflict[] };
  failed?: boolean;
}

async function compareWithBucket(connectionID: string, bucket: string, edit: BucketEdit, found: Found<StreamConfigLike>): Promise<BucketComparison> {
  if (!("record" in found)) return { failed: true };
  const { merged, conflicts } = mergeEdits(edit.start, edit.edited, valuesFromBucket(found.record, "edit"));
  return api.post<DryRunAnswer>(`${bucketPath(connectionID, bucket)}/dry-run`, { updated_config: bucketConfig(merged) }).then(
    (answer) => ({ answer: { ...answer, conflicts } }),
    () => ({ failed: true }),
  );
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
  const c = useConfirmOnCurrent<StreamConfigLike, BucketComparison>({
    read: () => api.get<{ config: StreamConfigLike }>(bucketPath(ctx.connectionID, bucket)).then((b) => b.config),
    compare: (found) => compareWithBucket(ctx.connectionID, bucket, edit, found),
    send: (comparison) => onConfirm(comparison.answer?.updated_config),
  });
  const { answer, failed } = c.comparison ?? {};
  const confirm = mode === "confirm";
  const updated = answer?.updated_config;
  const [originalShown, updatedShown] = comparableConfigs(answer?.original_config, updated);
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
            <Button variant="primary" disabled={!updated || !c.ready || c.checking} onClick={c.confirm}>
              {c.checking && <Spinner size={12} />}
              Confirm Changes
            </Button>
          </>
        ) : (
          <Button onClick={onClose}>Close</Button>
        )
      }
    >
      <ConfirmAgainNotice recheck={c.recheck} what="bucket" />
      {answer && <EditConflicts conflicts={answer.conflicts} labels={KV_FIELD_LABELS} />}
      <div className="text-sm font-semibold">KV Bucket Configuration (Original → New)</div>
      {failed ? (
        confirm && (
          <div className="text-sm">
            <p className="text-danger">Failed to run configuration dry-run</p>
            <p className="text-muted">Showing comparison without server-side validation</p>
          </div>
        )
      ) : answer ? (
        <div className={DIALOG_EDITOR_CLASS} data-testid="kv-dry-run">
          <DiffEditor originalCode={sortedJson(originalShown)} modifiedCode={sortedJson(updatedShown)} language="json" readonly />
        </div>
      ) : (
        confirm && <p className="text-sm text-muted">Running configuration dry-run...</p>
      )}
    </Dialog>
  );
}

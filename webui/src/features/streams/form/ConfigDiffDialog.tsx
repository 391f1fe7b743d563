import { api } from "@/api/api";
import { DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { Alert, Button, Spinner } from "@/components/ui";
import { streamPath } from "../api";
import { ConfirmAgainNotice, EditConflicts } from "@/components/EditConflicts";
import { comparableConfigs, sortedJson } from "@/lib/configComparison";
import { mergeEdits, type EditConflict } from "@/lib/edits";
import { useConfirmOnCurrent, type Found } from "@/lib/useConfirmOnCurrent";
import {
  formValuesToStreamConfig,
  STREAM_FIELD_LABELS,
  streamConfigToFormValues,
  type LoadedStreamConfig,
  type StreamFormValues,
  type StreamWireConfig,
} from "./formModel";

interface DryRunAnswer {
  original_config?: unknown;
  merged_config?: unknown;
  merged_config_dto?: StreamWireConfig;
}

interface DiffState {
  raw?: unknown;
  // What the update sends: the user's edits on top of the stream as the
  // server holds it now, or, when that cannot be read, the form's values.
  config: StreamWireConfig;
  conflicts?: EditConflict[];
  dryRun?: DryRunAnswer;
  loadFailed?: boolean;
  dryRunFailed?: boolean;
}

// The edit form's values as it opened and as the user left them.
export interface StreamEdit {
  start: StreamFormValues;
  edited: StreamFormValues;
  // The metadata of the stream as the form loaded it.
  presentMetadata?: Record<string, string> | null;
}

// The stream's configuration as the backend shows it and as the server keeps it.
interface StreamRead {
  config: LoadedStreamConfig;
  raw: unknown;
}

const readStream = (connectionID: string, name: string): Promise<StreamRead> => {
  const path = streamPath(connectionID, name);
  return Promise.all([api.get<{ config: LoadedStreamConfig }>(path), api.get(`${path}/raw-config`)]).then(([stream, raw]) => ({ config: stream.config, raw }));
};

// Puts the user's edits on top of the stream as a read found it, then asks the
// server what the update would make of that. The merge shows until the dry run
// answers.
async function compareWithStream(connectionID: string, name: string, edit: StreamEdit, found: Found<StreamRead>, show: (part: DiffState) => void): Promise<DiffState> {
  if (!("record" in found)) return { config: formValuesToStreamConfig(edit.edited, edit.presentMetadata), loadFailed: true, dryRunFailed: true };
  const { config: current, raw } = found.record;
  const { merged, conflicts } = mergeEdits(edit.start, edit.edited, streamConfigToFormValues(current, "edit"));
  const config = formValuesToStreamConfig(merged, current.metadata);
  show({ raw, config, conflicts });
  return api.post<DryRunAnswer>(`${streamPath(connectionID, name)}/dry-run`, { updated_config: config }).then(
    (dryRun) => ({ raw, config, conflicts, dryRun }),
    () => ({ raw, config, conflicts, dryRunFailed: true }),
  );
}

// The comparison of the stream's configuration with the form's: before an
// update ("confirm") or on its own ("diff").
export function ConfigDiffDialog({ connectionID, name, edit, purpose, pending, onConfirm, onClose }: {
  connectionID: string;
  name: string;
  edit: StreamEdit;
  purpose: "confirm" | "diff";
  pending?: boolean;
  onConfirm?: (body: StreamWireConfig) => unknown;
  onClose: () => void;
}) {
  const c = useConfirmOnCurrent<StreamRead, DiffState>({
    read: () => readStream(connectionID, name),
    compare: (found, show) => compareWithStream(connectionID, name, edit, found, show),
    send: (d) => onConfirm?.(d.dryRun?.merged_config_dto ?? d.config),
  });
  const s: Partial<DiffState> = c.comparison ?? {};
  const loading = s.config === undefined;
  const running = !loading && !c.ready;
  const [original, merged] = comparableConfigs(s.dryRun?.original_config ?? s.raw, s.dryRun?.merged_config ?? s.config);
  const confirm = purpose === "confirm";
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={confirm ? "Confirm Stream Configuration Changes" : "Stream Configuration Diff"}
      description={
        confirm ? `Review the changes to the stream "${name}" before applying them.` : `Comparing current configuration with your changes for stream "${name}".`
      }
      className="w-[72rem]"
      footer={
        confirm ? (
          <>
            <Button onClick={onClose}>Cancel</Button>
            <Button variant="primary" disabled={!c.ready || c.checking || pending} onClick={c.confirm}>
              {(pending || c.checking) && <Spinner size={12} />}
              Confirm Changes
            </Button>
          </>
        ) : (
          <Button onClick={onClose}>Close</Button>
        )
      }
    >
      {loading && (
        <p className="flex items-center gap-2 text-sm text-muted">
          <Spinner size={14} /> Fetching original configuration...
        </p>
      )}
      {confirm && running && (
        <p className="flex items-center gap-2 text-sm text-muted">
          <Spinner size={14} /> Running configuration dry-run...
        </p>
      )}
      {confirm && s.dryRunFailed && (
        <Alert variant="warning" title="Failed to run configuration dry-run">
          Showing comparison without server-side validation
        </Alert>
      )}
      <ConfirmAgainNotice recheck={c.recheck} what="stream" />
      {s.conflicts && <EditConflicts conflicts={s.conflicts} labels={STREAM_FIELD_LABELS} />}
      {!loading && (
        <div className="flex min-h-0 flex-col gap-2">
          <div className="text-sm font-semibold">Stream Configuration (Original → New)</div>
          <div className={DIALOG_EDITOR_CLASS} data-testid="stream-config-diff">
            <DiffEditor originalCode={original === undefined ? "" : sortedJson(original)} modifiedCode={sortedJson(merged)} language="json" readonly />
          </div>
        </div>
      )}
    </Dialog>
  );
}

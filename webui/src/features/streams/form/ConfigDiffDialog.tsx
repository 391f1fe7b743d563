import { useEffect, useState } from "react";
import { api } from "@/api/api";
import { DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { Alert, Button, Spinner } from "@/components/ui";
import { streamPath } from "../api";
import { comparableConfigs, sortedJson } from "@/lib/configComparison";
import type { StreamWireConfig } from "./formModel";

interface DryRunAnswer {
  original_config?: unknown;
  merged_config?: unknown;
  merged_config_dto?: StreamWireConfig;
}

interface DiffState {
  raw?: unknown;
  dryRun?: DryRunAnswer;
  loadFailed?: boolean;
  dryRunFailed?: boolean;
}

// Loads the stream's configuration, then asks the server what the update
// would make of it. Each side shows the best answer it has so far.
function useConfigComparison(connectionID: string, name: string, config: StreamWireConfig) {
  const [state, setState] = useState<DiffState>({});
  useEffect(() => {
    let live = true;
    const path = streamPath(connectionID, name);
    api
      .get(`${path}/raw-config`)
      .then((raw) => {
        if (!live) return;
        setState({ raw });
        return api
          .post<DryRunAnswer>(`${path}/dry-run`, { updated_config: config })
          .then((dryRun) => live && setState({ raw, dryRun }))
          .catch(() => live && setState({ raw, dryRunFailed: true }));
      })
      .catch(() => live && setState({ loadFailed: true, dryRunFailed: true }));
    return () => {
      live = false;
    };
  }, [connectionID, name, config]);
  return state;
}

// The comparison of the stream's configuration with the form's: before an
// update ("confirm") or on its own ("diff").
export function ConfigDiffDialog({ connectionID, name, config, purpose, pending, onConfirm, onClose }: {
  connectionID: string;
  name: string;
  config: StreamWireConfig;
  purpose: "confirm" | "diff";
  pending?: boolean;
  onConfirm?: (body: StreamWireConfig) => unknown;
  onClose: () => void;
}) {
  const s = useConfigComparison(connectionID, name, config);
  const loading = s.raw === undefined && !s.loadFailed;
  const running = !loading && !s.dryRun && !s.dryRunFailed;
  const [original, merged] = comparableConfigs(s.dryRun?.original_config ?? s.raw, s.dryRun?.merged_config ?? config);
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
            <Button variant="primary" disabled={loading || running || pending} onClick={() => onConfirm?.(s.dryRun?.merged_config_dto ?? config)}>
              {pending && <Spinner size={12} />}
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

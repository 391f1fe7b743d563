import { useEffect, useState } from "react";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { connectionPath } from "@/api/query";
import { CodeEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { PreviewFailedDialog } from "@/components/PreviewFailedDialog";
import { Button, Spinner } from "@/components/ui";
import { sortedJson } from "@/lib/configComparison";
import type { StreamWireConfig } from "./formModel";
import { saveConfigFile } from "./saveConfigFile";

export type PreviewPurpose = "create" | "mirror" | "preview";

// The configuration the server would create from the form: the confirmation
// before a create, or a preview that only shows it.
export function PreviewConfigDialog({ connectionID, config, purpose, pending, onConfirm, onClose }: {
  connectionID: string;
  config: StreamWireConfig;
  purpose: PreviewPurpose;
  pending?: boolean;
  onConfirm?: (preview: unknown) => unknown;
  onClose: () => void;
}) {
  const [state, setState] = useState<{ preview?: unknown; failed?: string }>({});
  useEffect(() => {
    let live = true;
    api
      .post(`${connectionPath(connectionID)}/streams/preview-config`, config)
      .then((preview) => live && setState({ preview }))
      .catch((e: unknown) => live && setState({ failed: errorMessage(e, "") }));
    return () => {
      live = false;
    };
  }, [connectionID, config]);
  if (state.failed !== undefined) return <PreviewFailedDialog reason={state.failed} onClose={onClose} />;
  const text = state.preview === undefined ? "" : sortedJson(state.preview);
  const previewName = (state.preview as { name?: string } | undefined)?.name ?? config.name;
  const save = () =>
    void saveConfigFile({
      title: "Save Stream Config Preview",
      defaultPath: `${previewName}-config.json`,
      filter: { name: "JSON", extensions: ["json"] },
      text,
      savedMessage: "Stream configuration saved successfully",
    });
  const confirmLabel = purpose === "mirror" ? "Create Mirror" : "Create Stream";
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={purpose === "preview" ? "Stream Configuration Preview" : `Confirm Stream ${purpose === "mirror" ? "Mirror Creation" : "Creation"}`}
      description={purpose === "preview" ? undefined : "Please review the configuration that will be created."}
      className="w-[56rem]"
      footer={
        <>
          <Button disabled={!text} onClick={save}>
            Save Config
          </Button>
          {purpose === "preview" ? (
            <Button onClick={onClose}>Close</Button>
          ) : (
            <>
              <Button onClick={onClose}>Cancel</Button>
              <Button variant="primary" disabled={pending} onClick={() => onConfirm?.(state.preview)}>
                {pending && <Spinner size={12} />}
                {confirmLabel}
              </Button>
            </>
          )}
        </>
      }
    >
      {text ? (
        <div className={DIALOG_EDITOR_CLASS} data-testid="stream-config-preview">
          <CodeEditor code={text} readonly defaultLang="json" />
        </div>
      ) : (
        <p className="flex items-center gap-2 text-sm text-muted">
          <Spinner size={14} /> Generating configuration preview...
        </p>
      )}
    </Dialog>
  );
}


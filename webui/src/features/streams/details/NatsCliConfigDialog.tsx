import { CodeEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { Button, CenteredSpinner } from "@/components/ui";
import { stringifyJson } from "@/lib/json";
import { saveConfigFile } from "../form/saveConfigFile";
import { useStreamRawConfig } from "../api";

// The stream's configuration as the server holds it, in the server's key order.
export function NatsCliConfigDialog({ connectionID, name, onClose }: { connectionID: string; name: string; onClose: () => void }) {
  const raw = useStreamRawConfig(connectionID, name);
  const text = raw.data === undefined ? "" : stringifyJson(raw.data, 2);
  const save = () =>
    void saveConfigFile({ title: "Save Stream Config", defaultPath: `${name}.json`, filter: { name: "JSON", extensions: ["json"] }, text });
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="NATS CLI Config"
      description={`for ${name}`}
      className="w-[56rem]"
      footer={
        <>
          <Button disabled={!text} onClick={save}>
            Save Config
          </Button>
          <Button onClick={onClose}>Close</Button>
        </>
      }
    >
      {text ? (
        <div className={DIALOG_EDITOR_CLASS} data-testid="nats-cli-config">
          <CodeEditor code={text} readonly defaultLang="json" />
        </div>
      ) : raw.isError ? (
        <p className="text-sm text-danger">Failed to load the configuration</p>
      ) : (
        <CenteredSpinner />
      )}
    </Dialog>
  );
}

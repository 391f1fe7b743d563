import { CopyValue } from "@/components/CopyValue";
import { ErrorNotice } from "@/components/ErrorNotice";
import { RefreshButton } from "@/components/RefreshButton";
import { Alert, CenteredSpinner } from "@/components/ui";
import { useInstance } from "../useInstance";
import { instanceFailureText } from "../model";

export default function MicroserviceInstanceDetailsMetadataPage() {
  const instance = useInstance();
  if (instance.isLoading) return <CenteredSpinner />;
  if (instance.isError || !instance.data) return <ErrorNotice title="Error" text={instanceFailureText(instance.error)} />;
  const entries = Object.entries(instance.data.metadata ?? {});
  return (
    <div className="flex flex-col gap-3 p-3">
      <div className="flex justify-end">
        <RefreshButton queries={[instance]} defaultMode="5" hotkey />
      </div>
      {entries.length === 0 ? (
        <Alert>No metadata present</Alert>
      ) : (
        <div className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 rounded-lg border border-border bg-panel p-4 text-sm" data-testid="micro-metadata">
          {entries.map(([k, v]) => (
            <div key={k} className="contents">
              <CopyValue value={k} className="justify-self-end font-mono text-muted">
                {k}:
              </CopyValue>
              <CopyValue value={v}>{v}</CopyValue>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

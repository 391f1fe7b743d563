import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";
import { ApiError } from "@/api/apiClient";
import { rereadAfterFailedCall } from "@/api/changes";
import { connectionKeys } from "@/api/queryKeys";
import { Dialog } from "@/components/Dialog";
import { Alert, Button } from "@/components/ui";
import { deleteObject } from "./api";
import { plural } from "./model";

const reason = (e: unknown) => (e instanceof ApiError && typeof (e.data as { error?: unknown })?.error === "string" ? (e.data as { error: string }).error : "No error details available");

// Deletes objects one after the other; failures stay listed in the dialog.
export function DeleteObjectsDialog({ connectionID, bucket, names, onClose }: { connectionID: string; bucket: string; names: string[]; onClose: (deletedAny: boolean) => void }) {
  const qc = useQueryClient();
  const n = names.length;
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [failures, setFailures] = useState<{ name: string; error: string }[]>([]);
  const processed = done + failures.length;
  const run = async () => {
    setRunning(true);
    const failed: { name: string; error: string }[] = [];
    for (const name of names) {
      try {
        await deleteObject(connectionID, bucket, name);
        setDone((d) => d + 1);
      } catch (e) {
        failed.push({ name, error: reason(e) });
        setFailures([...failed]);
      }
    }
    setRunning(false);
    if (failed.length > 0) rereadAfterFailedCall(qc, connectionID, [{ queryKey: connectionKeys.objectStore(connectionID, bucket) }]);
    if (failed.length === 0) {
      toast.success(`Finished deleting ${n} ${plural(n, "object")}. It can take a while until the objects are completely removed.`, { duration: 4000 });
      onClose(true);
    }
  };
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && !running && onClose(done > 0)}
      title={`Delete ${plural(n, "Object")}`}
      modalOnly
      footer={
        <>
          <Button disabled={running} onClick={() => onClose(done > 0)}>
            {processed > 0 ? "Close" : "Cancel"}
          </Button>
          {(running || processed < n) && (
            <Button variant="destructive" disabled={running} onClick={() => void run()}>
              Delete {plural(n, "object")}
            </Button>
          )}
        </>
      }
    >
      {processed === 0 && !running && <p className="text-sm text-muted">{`${n} ${plural(n, "object")} will get deleted. This action is irreversible.`}</p>}
      {running && n === 1 && <p className="text-sm">Please wait...</p>}
      {n > 1 && (running || processed > 0) && (
        <div className="flex flex-col gap-1 text-sm">
          <span>
            {done} of {n} objects .{failures.length > 0 && ` ${failures.length} ${plural(failures.length, "object")} failed to delete.`}
          </span>
          <progress max={n} value={processed} />
        </div>
      )}
      {failures.length > 0 && (
        <Alert variant="destructive">
          {`The operation failed for ${failures.length} ${plural(failures.length, "object")}. See the error details below:`}
          <div className="mt-2 max-h-40 overflow-auto">
            {failures.map((f) => (
              <div key={f.name}>
                Object {f.name}:<pre className="font-mono text-xs">{f.error}</pre>
              </div>
            ))}
          </div>
        </Alert>
      )}
    </Dialog>
  );
}

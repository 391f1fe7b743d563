import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";
import { connectionKeys } from "@/api/queryKeys";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { removeKey } from "../api";
import { plural } from "../model";

type Op = "delete" | "purge";
const DONE: Record<Op, string> = { delete: "deleted", purge: "purged" };
const ING: Record<Op, string> = { delete: "deleting", purge: "purging" };

// Deletes or purges keys, all requests at once, and reports each failure.
export function KvKeysBulkDialog({ connectionID, bucket, keys, op, onClose, onDone }: {
  connectionID: string;
  bucket: string;
  keys: string[];
  op: Op;
  onClose: () => void;
  onDone: (processed: string[]) => void;
}) {
  const qc = useQueryClient();
  const [finished, setFinished] = useState<number | undefined>();
  const [failures, setFailures] = useState<{ key: string; message: string }[]>([]);
  const n = keys.length;
  const run = async () => {
    setFinished(0);
    const failed: { key: string; message: string }[] = [];
    await Promise.all(
      keys.map(async (key) => {
        try {
          await removeKey(connectionID, bucket, key, op);
        } catch (e) {
          const message = e instanceof Error ? e.message : String(e);
          failed.push({ key, message });
          setFailures([...failed]);
          toast.error(`Failed to ${op} key ${key}: ${message}`);
        }
        setFinished((f) => (f ?? 0) + 1);
      }),
    );
    const ok = n - failed.length;
    toast.success(`Finished ${ING[op]} ${n} ${plural(n, "key")}${failed.length ? `: ${ok} succeeded, ${failed.length} failed` : ""}`, { duration: 3000 });
    await qc.invalidateQueries({ queryKey: connectionKeys.kvBucket(connectionID, bucket) });
    if (failed.length === 0) onDone(keys);
    onClose();
  };
  const title = `${op === "delete" ? "Delete" : "Purge"} ${plural(n, "Key")}`;
  return (
    <ConfirmDialog
      title={title}
      text={`${n} ${plural(n, "key")} will get ${DONE[op]}. This action is irreversible.`}
      confirm={title}
      pending={finished !== undefined}
      onConfirm={run}
      onClose={onClose}
    >
      {finished !== undefined && (
        <div className="flex flex-col gap-1 text-sm" data-testid="bulk-progress">
          <span>{n === 1 ? "Please wait..." : `${finished} of ${n} keys ${DONE[op]}.`}</span>
          {failures.length > 0 && <span>{`${failures.length} ${plural(failures.length, "key")} failed to ${op}.`}</span>}
          <progress max={n} value={finished} />
          {failures.map((f) => (
            <span key={f.key} className="text-danger">
              Key {f.key}: {f.message}
            </span>
          ))}
        </div>
      )}
    </ConfirmDialog>
  );
}

import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { queryString } from "@/api/query";
import { connectionKeys } from "@/api/queryKeys";
import { Dialog } from "@/components/Dialog";
import { Button, Field, Input } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { bucketPath } from "../api";
import { keyChangeErrorText, keyError, type KvEntryDTO } from "../model";

// Opens one key by name, for buckets whose keys are not listed.
export function KvOpenKeyDialog({ bucket, onOpen, onClose }: { bucket: string; onOpen: (key: string) => void; onClose: () => void }) {
  const ctx = useTabContext();
  const qc = useQueryClient();
  const [key, setKey] = useState("");
  const [error, setError] = useState<string | undefined>();
  const open = async () => {
    const keys = [key.trim()];
    try {
      await qc.fetchQuery({
        queryKey: connectionKeys.kvKeysWithValues(ctx.connectionID, bucket, keys),
        queryFn: () => api.get<{ kvs: Record<string, KvEntryDTO> }>(`${bucketPath(ctx.connectionID, bucket)}/keys_with_values${queryString({ "key[]": keys })}`),
        retry: false,
      });
      onOpen(keys[0]);
      onClose();
    } catch (e) {
      setError(keyChangeErrorText(errorMessage(e, e instanceof Error ? e.message : String(e))));
    }
  };
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Open Key"
      footer={
        <Button variant="primary" disabled={!!keyError(key.trim())} onClick={() => void open()}>
          Open
        </Button>
      }
    >
      <Field label="Key" htmlFor="kv-open-key" error={key !== "" ? keyError(key.trim()) : undefined}>
        <Input id="kv-open-key" value={key} maxLength={100} onChange={(e) => setKey(e.target.value)} />
      </Field>
      {error && <p className="text-sm text-danger">{error}</p>}
    </Dialog>
  );
}

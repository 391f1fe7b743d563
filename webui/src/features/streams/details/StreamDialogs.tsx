import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { forgetDeleted, streamQueryKeys, useClearConnectionCache } from "@/api/cache";
import { touching } from "@/api/changes";
import type { StreamDTO } from "@/api/types";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";
import { invalidateStream, streamPath, streamTouches } from "../api";
import { TerraformDialog } from "../form/TerraformDialog";
import type { StreamDialog } from "./streamMenu";
import { NatsCliConfigDialog } from "./NatsCliConfigDialog";
import { RemoveFollowersDialog } from "./RemoveFollowersDialog";

interface Texts {
  title: string;
  body: (name: string, stream: StreamDTO) => React.ReactNode;
  confirm: string;
  done: string;
  failed: string;
  run: (path: string) => Promise<unknown>;
}

type ActionDialog = Exclude<StreamDialog, "config" | "terraform" | "remove-peers">;

const TEXTS: Record<ActionDialog, Texts> = {
  purge: {
    title: "Purge Messages?",
    body: (name) => `Your are about to purge all messages in the stream "${name}". This action cannot be undone.`,
    confirm: "Yes, purge messages",
    done: "Messages purged",
    failed: "There was an error purging the stream",
    run: (p) => api.put(`${p}/purge`),
  },
  seal: {
    title: "Seal Stream",
    body: (name) => (
      <>
        This will permanently seal the stream
        <br />
        <b>{name}</b>
        <br />
        Sealed streams do not allow messages to be deleted via limits or API. No new messages can be published to a sealed stream. This action cannot be
        undone.
      </>
    ),
    confirm: "Seal Stream",
    done: "Stream sealed",
    failed: "There was an error sealing the stream",
    run: (p) => api.put(`${p}/seal`),
  },
  "step-down": {
    title: "Step Down Stream Leader",
    body: (name) =>
      `This will force a leader election for the stream ${name}. The current RAFT leader will step down and a new leader will be elected from the available replicas. This operation is useful for cluster maintenance and rebalancing.`,
    confirm: "Step Down Leader",
    done: "Leader step-down initiated",
    failed: "There was an error stepping down the stream leader",
    run: (p) => api.put(`${p}/step-down-leader`),
  },
  delete: {
    title: "Delete the Stream?",
    body: () => "This action cannot be undone. This will permanently delete the stream.",
    confirm: "Delete Stream",
    done: "Stream deleted",
    failed: "There was an error deleting the stream",
    run: (p) => api.delete(p),
  },
};

const replicasOf = (s: StreamDTO) => ((s.cluster as { replicas?: unknown[] } | undefined)?.replicas ?? []).length;

interface DialogProps {
  kind: StreamDialog;
  id: string;
  stream: StreamDTO;
  onClose: () => void;
  onDeleted: () => void;
}

// The dialog the stream's menu or hotkey opened.
export function StreamDialogHost(props: DialogProps) {
  const { kind, id, stream, onClose } = props;
  if (kind === "config") return <NatsCliConfigDialog connectionID={id} name={stream.config.name} onClose={onClose} />;
  if (kind === "remove-peers") return <RemoveFollowersDialog id={id} stream={stream} onClose={onClose} />;
  if (kind === "terraform") return <TerraformDialog connectionID={id} config={stream.config} name={stream.config.name} onClose={onClose} />;
  return <StreamActionDialog {...props} kind={kind} />;
}

// The confirmation dialog of one stream action; failures end in a toast.
export function StreamActionDialog({ kind, id, stream, onClose, onDeleted }: {
  kind: ActionDialog;
  id: string;
  stream: StreamDTO;
  onClose: () => void;
  onDeleted: () => void;
}) {
  const qc = useQueryClient();
  const clearCache = useClearConnectionCache(id);
  const name = stream.config.name;
  const t = TEXTS[kind];
  const run = useMutation({
    mutationFn: () => t.run(streamPath(id, name)),
    meta: touching(id, () => streamTouches(id, name)),
    onSuccess: () => {
      toast.success(t.done);
      if (kind === "delete") {
        onDeleted();
        // The stream is gone: only the lists are asked again.
        forgetDeleted(qc, streamQueryKeys(id, name));
        invalidateStream(qc, id);
        clearCache.mutate();
      } else {
        invalidateStream(qc, id, name);
      }
      onClose();
    },
    onError: (e) => {
      toast.error(errorMessage(e, t.failed));
      onClose();
    },
  });
  const unclustered = kind === "step-down" && replicasOf(stream) === 0;
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title={t.title}
      footer={
        unclustered ? (
          <Button onClick={onClose}>Close</Button>
        ) : (
          <>
            <Button onClick={onClose}>Cancel</Button>
            <Button variant={kind === "delete" || kind === "purge" ? "destructive" : "primary"} disabled={run.isPending} onClick={() => run.mutateAsync()}>
              {run.isPending && <Spinner size={12} />}
              {t.confirm}
            </Button>
          </>
        )
      }
    >
      <div className="text-sm">
        {unclustered ? (
          <>
            The stream <b>{name}</b> is not clustered and does not have any replicas.
            <p className="mt-2 text-muted">
              Leader step-down is only available for clustered streams with multiple replicas. This stream is configured with R1 (single replica) and does not
              participate in RAFT consensus.
            </p>
          </>
        ) : (
          t.body(name, stream)
        )}
      </div>
    </Dialog>
  );
}

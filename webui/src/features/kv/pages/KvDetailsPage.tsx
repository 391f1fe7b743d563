import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { connectionKeys, queryKeys } from "@/api/queryKeys";
import { PageHeader } from "@/components/PageHeader";
import { Alert, Button, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { ChildOutlet } from "@/workspace/ChildOutlet";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { forgetDeleted, streamQueryKeys, useClearConnectionCache } from "@/api/cache";
import { useCompactBucket, useDeleteBucket, useKvBucket } from "../api";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { Menu } from "@/components/ActionMenu";
import { mirrorSource, replicaCount, type KvBucketDTO } from "../model";

const NAV = [
  { label: "Content", route: "content" },
  { label: "Config", route: "config" },
  { label: "Watch", route: "watch" },
  { label: "Relations", route: "relations" },
];

function Badges({ bucket }: { bucket: KvBucketDTO }) {
  const { openTab } = useTabActions();
  const source = mirrorSource(bucket);
  const n = replicaCount(bucket);
  const file = bucket.config.storage !== "memory";
  return (
    <>
      {source && (
        <button
          className="rounded border border-border px-2 py-0.5 text-xs"
          onClick={() => openTab({ route: "kv", routeInstanceId: source, label: source, activeChildRoute: { route: "content" } })}
        >
          Mirror of {source}
        </button>
      )}
      <Tooltip content={`${n} ${n === 1 ? "Replica" : "Replicas"}`}>
        <span className="rounded border border-border px-2 py-0.5 text-xs">R{n}</span>
      </Tooltip>
      <Tooltip content={file ? "File Storage" : "Memory Storage"}>
        <span className="rounded border border-border px-2 py-0.5 text-xs">{file ? "File" : "Memory"}</span>
      </Tooltip>
    </>
  );
}

function useBucketDialogs(name: string) {
  const ctx = useTabContext();
  const qc = useQueryClient();
  const edit = useWorkspaceEdit();
  const compact = useCompactBucket(ctx.connectionID, name);
  const remove = useDeleteBucket(ctx.connectionID);
  const clearCache = useClearConnectionCache(ctx.connectionID);
  const [dialog, setDialog] = useState<"compact" | "delete" | undefined>();
  const close = () => setDialog(undefined);
  const runCompact = () =>
    compact.mutateAsync(undefined, {
      onSuccess: () => toast.success("Bucket compaction successful"),
      onError: (e) => toast.error(`Failed to compact bucket: ${e.message}`),
      onSettled: close,
    });
  const runDelete = () =>
    remove.mutateAsync(name, {
      // Done: the dialog and the tab close at once; the rest refreshes behind them.
      onSuccess: () => {
        close();
        toast.success("KV Bucket deleted");
        edit(closeTab(ctx.slotId, ctx.tabId));
        forgetDeleted(qc, [connectionKeys.kvBucket(ctx.connectionID, name), ...streamQueryKeys(ctx.connectionID, `KV_${name}`)]);
        void clearCache
          .mutateAsync()
          .catch(() => undefined)
          .then(() => qc.invalidateQueries({ queryKey: queryKeys.connection(ctx.connectionID) }));
      },
      onError: (e) => {
        toast.error(errorMessage(e, "There was an error deleting the KV bucket"));
        close();
      },
    });
  const view =
    dialog === "compact" ? (
      <ConfirmDialog title="Compact KV Bucket" text="The compaction reclaims space used by deleted keys." confirm="Compact KV Bucket" pending={compact.isPending} onConfirm={runCompact} onClose={close} />
    ) : dialog === "delete" ? (
      <ConfirmDialog
        title="Delete the KV Bucket?"
        text="This action cannot be undone. This will permanently delete the KV Bucket."
        confirm="Delete KV Bucket"
        pending={remove.isPending}
        onConfirm={runDelete}
        onClose={close}
      />
    ) : null;
  return { open: setDialog, view, keysPrefix: connectionKeys.kvBucket(ctx.connectionID, name) };
}

export default function KvDetailsPage() {
  const ctx = useTabContext();
  const { setLabel, openTab } = useTabActions();
  const name = ctx.routeInstanceId;
  const bucket = useKvBucket<KvBucketDTO>(ctx.connectionID, name, { retry: false, staleTime: 5000 });
  const dialogs = useBucketDialogs(name);
  const loadedName = bucket.data?.config.name;
  useEffect(() => {
    if (loadedName) setLabel(loadedName);
  }, [loadedName, setLabel]);

  const openForm = (child: string, instance: string, label: string) =>
    openTab({ route: "kv-form", routeInstanceId: instance, label, activeChildRoute: { route: child, params: { bucketName: name } } });
  const editBucket = () => openForm("edit", name, `Edit -> ${name}`);
  const duplicate = () => openForm("duplicate", `${name}-duplicate`, `Duplicate ${name}`);

  if (bucket.isError) {
    return (
      <div className="flex flex-col gap-3 p-4">
        <HotkeyBinding hotkey="meta+r" description="Retry KV Bucket Loading" onPress={() => void bucket.refetch()} />
        <Alert variant="destructive" title="Error">
          {errorMessage(bucket.error, "Could not load the KV Bucket: Unknown error")}
        </Alert>
        <Button className="self-start" onClick={() => void bucket.refetch()}>
          Retry
        </Button>
      </div>
    );
  }
  return (
    <div className="flex h-full flex-col">
      <PageHeader
        items={NAV}
        right={
          bucket.data && (
            <>
              <Badges bucket={bucket.data} />
              <Menu
                label="Manage KV Bucket"
                title="Manage KV Bucket"
                items={[
                  { label: "Edit Bucket", hotkey: "Meta+e", onSelect: editBucket },
                  { label: "Duplicate Bucket", hotkey: "Meta+d", onSelect: duplicate },
                  { label: "Create Mirror", onSelect: () => openForm("mirror", `mirror-${name}`, `Create Mirror of ${name}`) },
                  { label: "Compact Bucket (Purge Deletes)", onSelect: () => dialogs.open("compact") },
                  { label: "Delete Bucket", danger: true, onSelect: () => dialogs.open("delete") },
                ]}
              />
            </>
          )
        }
      />
      <div className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
      {dialogs.view}
    </div>
  );
}

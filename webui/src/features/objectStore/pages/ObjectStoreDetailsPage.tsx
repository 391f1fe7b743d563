import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";
import { forgetDeleted, streamQueryKeys, useClearConnectionCache } from "@/api/cache";
import { rereadAfterFailedCall } from "@/api/changes";
import { connectionKeys } from "@/api/queryKeys";
import { PageHeader } from "@/components/PageHeader";
import { Tooltip } from "@/components/ui";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { Menu } from "@/components/ActionMenu";
import { ChildOutlet } from "@/workspace/ChildOutlet";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { deleteStore, sealStore, useObjectStore } from "../api";
import type { StoreDTO } from "../model";

const NAV = [
  { label: "Content", route: "content" },
  { label: "Config & State", route: "config" },
];
const badge = "rounded border border-border px-2 py-0.5 text-xs";

export default function ObjectStoreDetailsPage() {
  const ctx = useTabContext();
  const qc = useQueryClient();
  const edit = useWorkspaceEdit();
  const name = ctx.routeInstanceId;
  const store = useObjectStore<StoreDTO>(ctx.connectionID, name);
  const [dialog, setDialog] = useState<"seal" | "delete" | undefined>();
  const [pending, setPending] = useState(false);
  const clearCache = useClearConnectionCache(ctx.connectionID);
  const close = () => setDialog(undefined);
  const invalidate = () => qc.invalidateQueries({ queryKey: ["connections", ctx.connectionID, "object_stores"] });
  const seal = async () => {
    setPending(true);
    try {
      await sealStore(ctx.connectionID, name);
      toast.success("Object bucket sealed");
      await invalidate();
    } catch {
      toast.error("There was an error sealing the object bucket");
      rereadAfterFailedCall(qc, ctx.connectionID, [{ queryKey: connectionKeys.objectStores(ctx.connectionID) }]);
    }
    setPending(false);
    close();
  };
  const remove = async () => {
    setPending(true);
    try {
      await deleteStore(ctx.connectionID, name);
    } catch {
      toast.error("There was an error deleting the object bucket");
      rereadAfterFailedCall(qc, ctx.connectionID, [{ queryKey: connectionKeys.objectStores(ctx.connectionID) }]);
      close();
      setPending(false);
      return;
    }
    // Done: the dialog and the tab close at once; the lists refresh behind them.
    close();
    toast.success("Object bucket deleted");
    edit(closeTab(ctx.slotId, ctx.tabId));
    forgetDeleted(qc, [connectionKeys.objectStore(ctx.connectionID, name), ...streamQueryKeys(ctx.connectionID, `OBJ_${name}`)]);
    void clearCache.mutateAsync().catch(() => undefined);
  };
  const s = store.data;
  const replicas = s?.replicas ?? 1;
  const storage = s?.storage ? s.storage[0].toUpperCase() + s.storage.slice(1) : "";
  return (
    <div className="flex h-full flex-col">
      <PageHeader
        items={NAV}
        right={
          s && (
            <>
              {s.sealed && (
                <Tooltip content="Object bucket is sealed. No new objects can be added to a sealed bucket.">
                  <span className={`${badge} border-danger text-danger`}>Sealed</span>
                </Tooltip>
              )}
              <Tooltip content={`${replicas} ${replicas > 1 ? "Replicas" : "Replica"}`}>
                <span className={badge}>R{replicas}</span>
              </Tooltip>
              <Tooltip content={`${storage} Storage`}>
                <span className={badge}>{storage}</span>
              </Tooltip>
              <Menu
                label="Manage Object Bucket"
                title="Manage Object Bucket"
                items={[
                  { label: "Seal Object Bucket", hotkey: "Shift+s", hint: "Shift + S", disabled: !!s.sealed, onSelect: () => setDialog("seal") },
                  { label: "Delete Object Bucket", hotkey: "Shift+Backspace", hint: "Shift + ⌫", danger: true, separatorBefore: true, onSelect: () => setDialog("delete") },
                ]}
              />
            </>
          )
        }
      />
      <div className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
      {dialog === "seal" && (
        <ConfirmDialog
          title="Seal Object Bucket?"
          text={`This action cannot be undone. This will permanently seal the object bucket "${name}".`}
          confirm="Seal object bucket"
          pending={pending}
          onConfirm={seal}
          onClose={close}
        />
      )}
      {dialog === "delete" && (
        <ConfirmDialog
          title="Delete the Object Bucket?"
          text="This action cannot be undone. This will permanently delete the object bucket."
          confirm="Delete Object Bucket"
          pending={pending}
          onConfirm={remove}
          onClose={close}
        />
      )}
    </div>
  );
}

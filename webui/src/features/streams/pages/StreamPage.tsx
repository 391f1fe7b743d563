import { useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { PageHeader } from "@/components/PageHeader";
import { MirrorBadge } from "@/components/streamInfo/MirrorBadge";
import { Alert, Button, Tooltip } from "@/components/ui";
import { ChildOutlet } from "@/workspace/ChildOutlet";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { ManageStreamMenu } from "../details/ManageStreamMenu";
import type { StreamDialog } from "../details/streamMenu";
import { StreamDialogHost } from "../details/StreamDialogs";
import { useStream } from "../api";

const STREAM_NAV = [
  { label: "Messages", route: "messages" },
  { label: "Config & State", route: "config" },
  { label: "Consumers", route: "consumers" },
  { label: "Relations", route: "relations" },
];

const Badge = ({ tip, children }: { tip: string; children: React.ReactNode }) => (
  <Tooltip content={tip}>
    <span className="rounded border border-border bg-raised px-1.5 py-0.5 text-xs">{children}</span>
  </Tooltip>
);

// The stream tab: its views with badges and the stream's actions, then the active view.
export default function StreamPage() {
  const ctx = useTabContext();
  const edit = useWorkspaceEdit();
  const { openTab } = useTabActions();
  const name = ctx.routeInstanceId;
  const stream = useStream(ctx.connectionID, name, { staleTime: 8000, placeholderData: (prev) => prev });
  const [dialog, setDialog] = useState<StreamDialog>();
  const s = stream.data;
  const replicas = ((s?.cluster as { replicas?: unknown[] } | undefined)?.replicas?.length ?? 0) + 1;
  const storage = s?.config.storage ?? "";
  const openForm = (child: "edit" | "duplicate" | "mirror") => {
    const [instance, label] =
      child === "edit" ? [name, `Edit -> ${name}`] : child === "duplicate" ? [`${name}-duplicate`, `Duplicate ${name}`] : [`mirror-${name}`, `Create Mirror of ${name}`];
    openTab({ route: "stream-form", routeInstanceId: instance, label, activeChildRoute: { route: child, params: { streamName: name } }, nonTemporaryOpen: true });
  };
  return (
    <div className="flex h-full flex-col">
      <PageHeader
        items={STREAM_NAV}
        right={
          s && (
            <div className="flex items-center gap-2">
              {s.config.sealed && <Badge tip="Stream is sealed. No new messages can be published to a sealed stream.">Sealed</Badge>}
              <MirrorBadge mirror={s.config.mirror?.name} />
              <Badge tip={`${replicas} Replica${replicas > 1 ? "s" : ""}`}>R{replicas}</Badge>
              {storage && <Badge tip={`${storage} Storage`}>{storage.charAt(0).toUpperCase() + storage.slice(1)}</Badge>}
              <ManageStreamMenu
                sealed={!!s.config.sealed}
                hasFollowers={replicas > 1}
                onDialog={setDialog}
                onEdit={() => openForm("edit")}
                onDuplicate={() => openForm("duplicate")}
                onMirror={() => openForm("mirror")}
              />
            </div>
          )
        }
      />
      {stream.isError && !s ? (
        <div className="p-4">
          <Alert variant="destructive" title="Failed to load stream:">
            {errorMessage(stream.error, "no error details given")}
            <div className="mt-2">
              <Button size="sm" onClick={() => void stream.refetch()}>
                Retry
              </Button>
            </div>
          </Alert>
        </div>
      ) : (
        <div className="min-h-0 flex-1">
          <ChildOutlet />
        </div>
      )}
      {dialog && s && (
        <StreamDialogHost kind={dialog} id={ctx.connectionID} stream={s} onClose={() => setDialog(undefined)} onDeleted={() => edit(closeTab(ctx.slotId, ctx.tabId))} />
      )}
    </div>
  );
}

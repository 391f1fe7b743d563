import { useAtomValue } from "jotai";
import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";
import { Menu } from "@/components/ActionMenu";
import { ChildOutlet } from "@/workspace/ChildOutlet";
import { useTabContext } from "@/workspace/TabContext";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import { useReloadServer, useVarz } from "../api";
import { PageHeader } from "@/components/PageHeader";
import { SystemAccountRequired } from "../components/Notices";

const DETAILS_NAV = [
  { label: "Overview", route: "overview" },
  { label: "Leaf Nodes", route: "leafs" },
  { label: "Inbound Gateways", route: "inboundGateways" },
  { label: "Outbound Gateways", route: "outboundGateways" },
];

function ReloadDialog({ serverID, serverName, onClose }: { serverID: string; serverName: string; onClose: () => void }) {
  const ctx = useTabContext();
  const reload = useReloadServer(ctx.connectionID);
  const confirm = () =>
    reload.mutateAsync(serverID, {
      onSuccess: () => {
        toast.success("Server config reload request sent");
        onClose();
      },
    });
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title="Reload the Server Config?"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" onClick={confirm} disabled={reload.isPending}>
            {reload.isPending && <Spinner size={12} />}
            Reload Server Config
          </Button>
        </>
      }
    >
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
        <dt className="text-muted">Server ID:</dt>
        <dd className="break-all font-mono text-xs">{serverID}</dd>
        <dt className="text-muted">Server Name:</dt>
        <dd>{serverName}</dd>
      </dl>
      {reload.isError && (
        <p role="alert" className="text-sm text-danger">
          {errorMessage(reload.error, "Failed to reload the server config")}
        </p>
      )}
    </Dialog>
  );
}

export default function ServerDetailsPage() {
  const ctx = useTabContext();
  const sys = useAtomValue(sysConnectionConfiguredAtom);
  const varz = useVarz(ctx.connectionID, ctx.routeInstanceId);
  const [reloading, setReloading] = useState(false);
  if (!sys) return <SystemAccountRequired />;
  const loaded = !!varz.data;
  return (
    <div className="flex h-full flex-col">
      {ctx.isOverlayPanelContext && varz.data && (
        <div className="sticky top-0 border-b border-border bg-panel px-3 py-1 text-sm">
          {varz.data.server_name} <span className="text-muted">(ID: {varz.data.server_id})</span>
        </div>
      )}
      <PageHeader
        items={DETAILS_NAV}
        right={
          loaded && (
            <>
              <Menu
                label="Manage Server"
                title="Manage Server"
                disabled={varz.isLoading || varz.isError}
                items={[{ label: "Reload Server Config", hotkey: "Shift+r", hint: "Shift + R", onSelect: () => setReloading(true) }]}
              />
            </>
          )
        }
      />
      <div className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
      {reloading && varz.data && (
        <ReloadDialog serverID={varz.data.server_id} serverName={varz.data.server_name} onClose={() => setReloading(false)} />
      )}
    </div>
  );
}

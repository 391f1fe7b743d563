import * as Popover from "@radix-ui/react-popover";
import { useAtomValue } from "jotai";
import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/features/hotkeys/HotkeyBinding";
import { ChildOutlet } from "@/features/workspace/ChildOutlet";
import { useTabContext } from "@/features/workspace/TabContext";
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
    reload.mutate(serverID, {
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

function ManageMenu({ disabled, onReload }: { disabled: boolean; onReload: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip content="Manage Server" suppressed={open}>
        <Popover.Trigger asChild>
          <Button size="sm" variant="ghost" aria-label="Manage Server" disabled={disabled}>
            ⋯
          </Button>
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="z-50 w-60 rounded-md border border-border bg-panel p-1 text-sm shadow-lg">
          <div className="px-2 py-1 text-xs font-semibold text-muted">Manage Server</div>
          <button
            role="menuitem"
            className="flex w-full items-center justify-between rounded px-2 py-1.5 hover:bg-raised"
            onClick={() => {
              setOpen(false);
              onReload();
            }}
          >
            Reload Server Config <span className="text-xs text-muted">Shift + R</span>
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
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
              <HotkeyBinding hotkey="Shift+r" description="Reload Server Config" onPress={() => setReloading(true)} />
              <ManageMenu disabled={varz.isLoading || varz.isError} onReload={() => setReloading(true)} />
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

import { useAtomValue } from "jotai";
import { Button } from "@/components/ui";
import { connectionStatusMapAtom } from "@/features/connections/state";
import { useTabContext } from "@/features/workspace/TabContext";
import { useTabActions } from "@/features/workspace/useTabActions";

export default function DashboardOverviewPage() {
  const ctx = useTabContext();
  const { openTab } = useTabActions();
  const status = useAtomValue(connectionStatusMapAtom)[ctx.connectionID]?.work_status;
  const rows: [string, string | undefined][] = [
    ["Server", status?.connected_url_redacted],
    ["Server name", status?.connected_server_name],
    ["Version", status?.connected_server_version],
    ["JetStream", status?.jetstream_enabled == null ? undefined : status.jetstream_enabled ? "enabled" : "disabled"],
  ];
  const open = (route: string, label: string, child: string, e: React.MouseEvent, permanent = false) =>
    openTab({
      route,
      label,
      activeChildRoute: { route: child },
      focus: !(e.ctrlKey || e.metaKey || e.button === 1),
      nonTemporaryOpen: permanent,
    });
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-6 p-8">
      <h2 className="text-xl font-semibold">Dashboard</h2>
      <dl className="grid grid-cols-[10rem_1fr] gap-x-4 gap-y-2 rounded-lg border border-border bg-panel p-5 text-sm">
        {rows.map(([k, v]) => (
          <div key={k} className="contents">
            <dt className="text-muted">{k}</dt>
            <dd className="font-mono">{v ?? "—"}</dd>
          </div>
        ))}
      </dl>
      <div className="flex gap-3">
        <Button
          onMouseUp={(e) => open("accountInfo", "Account Info", "overview", e)}
          onDoubleClick={(e) => open("accountInfo", "Account Info", "overview", e, true)}
        >
          Account Info
        </Button>
        <Button
          onMouseUp={(e) => open("servers", "Servers", "list", e)}
          onDoubleClick={(e) => open("servers", "Servers", "list", e, true)}
        >
          Servers
        </Button>
      </div>
    </div>
  );
}

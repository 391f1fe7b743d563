import { useAtomValue } from "jotai";
import { Button } from "@/components/ui";
import { connectionStatusMapAtom } from "@/features/connections/state";
import { useTabContext } from "@/features/workspace/TabContext";
import { useTabActions } from "@/features/workspace/useTabActions";
import { overviewRows } from "../model";

export default function DashboardOverviewPage() {
  const ctx = useTabContext();
  const { openTab } = useTabActions();
  const status = useAtomValue(connectionStatusMapAtom)[ctx.connectionID]?.work_status;
  const rows = overviewRows(status);
  const open = (route: string, label: string, child: string, e: React.MouseEvent, permanent = false) =>
    openTab({
      route,
      label,
      activeChildRoute: { route: child },
      focus: !(e.ctrlKey || e.metaKey || e.button === 1),
      nonTemporaryOpen: permanent,
    });
  // A press opens a preview tab on mouse up, a double click a lasting one; a click
  // with no press (detail 0) comes from the keyboard.
  const opener = (route: string, label: string, child: string) => ({
    onMouseUp: (e: React.MouseEvent) => open(route, label, child, e),
    onClick: (e: React.MouseEvent) => e.detail === 0 && open(route, label, child, e),
    onDoubleClick: (e: React.MouseEvent) => open(route, label, child, e, true),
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
        <Button {...opener("accountInfo", "Account Info", "overview")}>Account Info</Button>
        <Button {...opener("servers", "Servers", "list")}>Servers</Button>
      </div>
    </div>
  );
}

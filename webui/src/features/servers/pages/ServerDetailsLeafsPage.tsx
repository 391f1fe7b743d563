import { errorMessage } from "@/api/apiClient";
import { CenteredSpinner } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useLeafz } from "../api";
import { CopyValue } from "@/components/CopyValue";
import { ErrorWithRetry } from "../components/Notices";
import { RefreshButton } from "@/components/RefreshButton";
import { ServerTable, type Column } from "../components/ServerTable";
import { bytes } from "../format";
import type { LeafInfo } from "../types";
import { useWidth } from "./useWidth";

const traffic = (b: WholeNumber, msgs: WholeNumber) => (
  <div className="flex flex-col text-xs">
    <span>{bytes(b, { atMost: 1 })}</span>
    <span className="text-muted">{msgs} Msgs</span>
  </div>
);

const COLUMNS: Column<LeafInfo>[] = [
  {
    id: "name",
    header: "Name",
    size: 250,
    cell: (l) => (
      <div className="flex flex-col">
        <CopyValue stopPropagation value={l.name}>{l.name}</CopyValue>
        <span className="text-xs text-muted">
          {l.ip}:{l.port}
        </span>
      </div>
    ),
  },
  { id: "type", header: "Type", size: 60, cell: (l) => (l.is_spoke ? "Spoke" : "Hub") },
  { id: "account", header: "Account", size: 150, cell: (l) => l.account || "---" },
  { id: "subscriptions", header: "Subscriptions", size: 100, cell: (l) => l.subscriptions },
  { id: "rtt", header: "RTT", cell: (l) => l.rtt || "---" },
  { id: "compression", header: "Compression", cell: (l) => l.compression || "---" },
  { id: "traffic_in", header: "Traffic In", cell: (l) => traffic(l.in_bytes, l.in_msgs) },
  { id: "traffic_out", header: "Traffic Out", cell: (l) => traffic(l.out_bytes, l.out_msgs) },
];

export default function ServerDetailsLeafsPage() {
  const ctx = useTabContext();
  const leafz = useLeafz(ctx.connectionID, ctx.routeInstanceId);
  const [ref, width] = useWidth<HTMLDivElement>();
  let body;
  if (leafz.isLoading) body = <CenteredSpinner />;
  else if (!leafz.data) {
    body = (
      <ErrorWithRetry onRetry={() => void leafz.refetch()}>{errorMessage(leafz.error, "Failed to load leaf node details")}</ErrorWithRetry>
    );
  } else {
    const leafs = leafz.data.leafs ?? [];
    body = (
      <div className="flex h-full flex-col gap-3 p-3">
        <div className="flex items-center justify-end gap-3">
          {width >= 550 && <span className="text-sm text-muted">{leafs.length} Leaf Nodes</span>}
          <RefreshButton queries={[leafz]} defaultMode="5" hotkey />
        </div>
        <ServerTable id="server_leafs" columns={COLUMNS} rows={leafs} rowId={(l) => `${l.name}-${l.ip}-${l.port}-${l.account}`} empty="No leaf nodes found" />
      </div>
    );
  }
  return (
    <div ref={ref} className="h-full">
      {body}
    </div>
  );
}

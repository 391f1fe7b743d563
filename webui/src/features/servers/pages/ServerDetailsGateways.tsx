import { useMemo } from "react";
import { errorMessage } from "@/api/apiClient";
import { CenteredSpinner } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { useGatewayz } from "../api";
import { CopyValue } from "@/components/CopyValue";
import { ErrorWithRetry } from "../components/Notices";
import { RefreshButton } from "@/components/RefreshButton";
import { ServerTable, type Column } from "../components/ServerTable";
import { bytes } from "../format";
import { gatewayRows, type GatewayRow } from "../model";
import { useWidth } from "./useWidth";

function columns(inbound: boolean): Column<GatewayRow>[] {
  const dash = (v: unknown) => (v === undefined || v === null || v === "" ? "---" : String(v));
  return [
    {
      id: "name",
      header: "Gateway",
      size: 190,
      cell: ({ name, gateway: g }) => (
        <div className="flex flex-col">
          <CopyValue stopPropagation value={name}>{name}</CopyValue>
          {g.connection && (
            <span className="text-xs text-muted">
              {dash(g.connection.ip)}:{dash(g.connection.port)}
            </span>
          )}
        </div>
      ),
    },
    { id: "configured", header: "Configured", size: 85, cell: (r) => (r.gateway.configured ? "Yes" : "No") },
    { id: "connection_name", header: "Conn Name", size: 120, cell: (r) => dash(r.gateway.connection?.name) },
    { id: "connection_cid", header: "CID", size: 110, cell: (r) => dash(r.gateway.connection?.cid) },
    { id: "rtt", header: "RTT", size: 100, cell: (r) => dash(r.gateway.connection?.rtt) },
    { id: "subscriptions", header: "Subs", size: 120, cell: (r) => r.gateway.connection?.subscriptions ?? 0 },
    { id: "uptime", header: "Uptime", size: 120, cell: (r) => dash(r.gateway.connection?.uptime) },
    {
      id: "traffic",
      header: inbound ? "In Traffic" : "Out Traffic",
      size: 120,
      cell: ({ gateway: { connection: c } }) =>
        c ? (
          <div className="flex flex-col text-xs">
            <span>{bytes(inbound ? c.in_bytes : c.out_bytes, { atMost: 1 })}</span>
            <span className="text-muted">{inbound ? c.in_msgs : c.out_msgs} Msgs</span>
          </div>
        ) : (
          "---"
        ),
    },
    { id: "pending_bytes", header: "Pending Bytes", size: 120, cell: (r) => (r.gateway.connection ? bytes(r.gateway.connection.pending_bytes) : "---") },
  ];
}

export default function ServerDetailsGateways() {
  const ctx = useTabContext();
  const inbound = ctx.activeChildRoute.route === "inboundGateways";
  const gatewayz = useGatewayz(ctx.connectionID, ctx.routeInstanceId);
  const cols = useMemo(() => columns(inbound), [inbound]);
  const [ref, width] = useWidth<HTMLDivElement>();
  let body;
  if (gatewayz.isLoading) body = <CenteredSpinner />;
  else if (!gatewayz.data) {
    body = (
      <ErrorWithRetry onRetry={() => void gatewayz.refetch()}>
        {errorMessage(gatewayz.error, "Failed to load the gateway details (no error details provided)")}
      </ErrorWithRetry>
    );
  } else {
    const rows = gatewayRows(gatewayz.data, inbound ? "inbound" : "outbound");
    body = (
      <div className="flex h-full flex-col gap-3 p-3">
        <div className="flex items-center justify-end gap-3">
          {rows.length > 0 && width >= 550 && <span className="text-sm text-muted">{rows.length} Gateways</span>}
          <RefreshButton queries={[gatewayz]} defaultMode="5" hotkey />
        </div>
        <ServerTable id="server_gateways" columns={cols} rows={rows} rowId={(r) => r.key} />
      </div>
    );
  }
  return (
    <div ref={ref} className="h-full">
      {body}
    </div>
  );
}

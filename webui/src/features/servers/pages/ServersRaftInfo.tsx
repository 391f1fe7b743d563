import { useAtomValue } from "jotai";
import { errorMessage } from "@/api/apiClient";
import { JetstreamNotEnabled } from "@/components/JetstreamNotEnabled";
import { IconCrown } from "@/components/icons";
import { CenteredSpinner, HelpIcon } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { jetStreamEnabledAtom, sysConnectionConfiguredAtom } from "@/state/atoms";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useRaftInfo } from "../api";
import { CopyValue } from "@/components/CopyValue";
import { ErrorWithRetry, SystemAccountRequired } from "../components/Notices";
import { RefreshButton } from "@/components/RefreshButton";
import { ServerTable, type Column } from "../components/ServerTable";
import { lagLevel } from "../model";
import type { RaftMember } from "../types";

const header = (title: string, help: string) => (
  <span className="flex items-center gap-1">
    {title} <HelpIcon text={help} />
  </span>
);

function Lag({ lag }: { lag: WholeNumber }) {
  const level = lagLevel(lag);
  if (level === "synced") return <span className="text-green-500">✓ Synced</span>;
  const color = level === "behind" ? "bg-yellow-500/20 text-yellow-600" : "bg-red-500/20 text-red-500";
  return (
    <span className={`rounded px-1.5 py-0.5 text-xs ${color}`} data-lag={level}>
      {lag.toLocaleString()} ops
    </span>
  );
}

const COLUMNS: Column<RaftMember>[] = [
  {
    id: "connection_name",
    header: header("Connection Name", "NATS server in the RAFT group"),
    size: 230,
    cell: (m) => (
      <CopyValue stopPropagation value={m.connection_name}>
        <b>{m.connection_name}</b>
      </CopyValue>
    ),
  },
  { id: "id", header: header("ID", "Unique RAFT member identifier"), size: 160, cell: (m) => <CopyValue stopPropagation value={m.id}>{m.id}</CopyValue> },
  { id: "leader", header: header("Leader", "RAFT consensus leader managing writes"), size: 80, cell: (m) =>
      m.leader ? (
        <span className="flex items-center gap-1">
          <IconCrown width={14} height={14} className="text-amber-500" aria-hidden /> Leader
        </span>
      ) : (
        ""
      ),
  },
  {
    id: "current",
    header: header("Current", "Node is actively participating in consensus"),
    size: 80,
    cell: (m) => (m.current ? <span className="text-green-500">✓ Yes</span> : <span className="text-red-500">✗ No</span>),
  },
  {
    id: "online",
    header: header("Status", "Node network reachability status"),
    size: 80,
    cell: (m) => (m.online ? <span><span className="text-green-500">●</span> Online</span> : <span><span className="text-muted">●</span> Offline</span>),
  },
  { id: "active_str", header: header("Active", "Time since last RAFT operation"), size: 90, cell: (m) => m.active_str },
  { id: "lag", header: header("Lag", "Operations behind leader (0 = fully synced)"), size: 180, cell: (m) => <Lag lag={m.lag} /> },
];

export default function ServersRaftInfo() {
  const ctx = useTabContext();
  const sys = useAtomValue(sysConnectionConfiguredAtom);
  const jetStream = useAtomValue(jetStreamEnabledAtom);
  const raft = useRaftInfo(ctx.connectionID, jetStream === true);
  if (!sys) return <SystemAccountRequired />;
  if (jetStream !== true) {
    return (
      <div className="p-4">
        <JetstreamNotEnabled />
      </div>
    );
  }
  if (raft.isError) {
    return <ErrorWithRetry onRetry={() => void raft.refetch()}>{errorMessage(raft.error, "Failed to load the RAFT details")}</ErrorWithRetry>;
  }
  if (!raft.data) return <CenteredSpinner />;
  return (
    <div className="flex h-full flex-col gap-3 p-3">
      <div className="flex justify-end">
        <RefreshButton queries={[raft]} defaultMode="3" />
      </div>
      <ServerTable id="servers_raft" columns={COLUMNS} rows={raft.data} rowId={(m) => m.id} />
    </div>
  );
}

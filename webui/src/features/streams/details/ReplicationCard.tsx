import type { StreamDTO } from "@/api/types";
import { CopyValue } from "@/components/CopyValue";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { Chip } from "@/components/streamInfo/Chip";
import { cn } from "@/components/ui";
import { openModeOf, useServerList } from "@/features/servers";
import { useTabActions } from "@/workspace/useTabActions";
import { formatNumber } from "@/lib/locale";
import type { PeerInfo } from "../types";
import { clusterOf } from "./cluster";

const dotOf = (p: PeerInfo) => (p.offline ? "bg-red-500" : p.current ? "bg-green-500" : "bg-yellow-500");

// Opens a follower's server details: a tab, or with Alt an overlay panel of this tab.
function useOpenFollower(connectionID: string) {
  const servers = useServerList(connectionID);
  const { openTab, openOverlay } = useTabActions();
  return (peer: string, e: React.MouseEvent) => {
    const server = servers.data?.find((s) => s.info?.name === peer || s.info?.id === peer);
    const target = {
      route: "serverDetails",
      routeInstanceId: server?.info?.id ?? peer,
      label: server?.info?.name ?? peer,
      activeChildRoute: { route: "overview" },
    };
    const mode = openModeOf({ altKey: e.altKey, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, button: e.button });
    if (mode.kind === "overlay") openOverlay({ ...target, altShift: mode.vertical });
    else openTab({ ...target, nonTemporaryOpen: true, focus: mode.focus });
  };
}

// Desired and current replicas, the leader, and each follower with its state.
export function ReplicationCard({ connectionID, stream }: { connectionID: string; stream: StreamDTO | undefined }) {
  const cluster = clusterOf(stream);
  const followers = cluster?.replicas ?? [];
  const openFollower = useOpenFollower(connectionID);
  return (
    <InfoCard title="Replication Information">
      <InfoRow label="Desired Replicas">{stream?.config.num_replicas ?? "---"}</InfoRow>
      <InfoRow label="Current Replicas">{followers.length + 1}</InfoRow>
      <InfoRow label="Leader">
        {cluster?.leader ? (
          <CopyValue value={cluster.leader}>
            <Chip>{cluster.leader}</Chip>
          </CopyValue>
        ) : (
          "---"
        )}
      </InfoRow>
      <h4 className="mt-1 text-xs font-semibold">Followers</h4>
      {followers.length === 0 ? (
        <p className="text-xs text-muted">No Followers</p>
      ) : (
        followers.map((f) => (
          <button
            key={f.name}
            type="button"
            data-testid="follower-row"
            className="flex flex-wrap items-center gap-x-3 gap-y-0.5 rounded px-1 py-0.5 text-left text-xs hover:bg-raised"
            onClick={(e) => openFollower(f.name, e)}
          >
            <span className={cn("h-2 w-2 shrink-0 rounded-full", dotOf(f))} aria-hidden />
            <span className="font-mono">{f.name}</span>
            <span className="text-muted">Last seen: {f.active_string ?? "---"}</span>
            <span className="text-muted">Lag: {formatNumber(f.lag ?? 0)}</span>
          </button>
        ))
      )}
    </InfoCard>
  );
}

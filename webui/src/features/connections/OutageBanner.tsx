import { useAtomValue } from "jotai";
import { IconUnplug } from "@/components/frameIcons";
import { useConnections } from "./api";
import { hasSysSide, isLost, lostReason } from "./model";
import { connectionStatusMapAtom, selectedConnectionIDAtom } from "./state";

// Over the workspace while the selected connection is lost: what the pages
// show was loaded before, and nothing they send can reach the server.
export function OutageBanner() {
  const connections = useConnections();
  const selectedID = useAtomValue(selectedConnectionIDAtom);
  const statusMap = useAtomValue(connectionStatusMapAtom);
  const selected = connections.data?.find((c) => c.id === selectedID);
  const status = selectedID ? statusMap[selectedID] : undefined;
  if (!selectedID || !isLost(status, hasSysSide(selected))) return null;
  const reason = lostReason(status, hasSysSide(selected));
  return (
    <div role="alert" data-testid="outage-banner" className="flex items-center gap-2 border-b border-danger/50 bg-danger/10 px-3 py-1.5 text-sm text-danger">
      <IconUnplug width={14} height={14} className="shrink-0" />
      <span>
        <strong>
          Connection lost{reason && <> (<span data-testid="outage-reason">{reason}</span>)</>}.
        </strong>{" "}
        What is shown was loaded before the connection was lost and may be out of date; changes fail until it is back.
      </span>
    </div>
  );
}

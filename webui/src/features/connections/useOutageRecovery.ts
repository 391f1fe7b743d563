import { useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { useEffect, useRef } from "react";
import { useConnections } from "./api";
import { hasSysSide, isDeploymentQuery, isLost } from "./model";
import { connectionStatusMapAtom, selectedConnectionIDAtom } from "./state";

// When the selected connection is back after an outage, what its pages show
// was loaded before it or failed during it: every query of its deployment is
// fetched again.
export function useOutageRecovery() {
  const qc = useQueryClient();
  const connections = useConnections();
  const selectedID = useAtomValue(selectedConnectionIDAtom);
  const statusMap = useAtomValue(connectionStatusMapAtom);
  const selected = connections.data?.find((c) => c.id === selectedID);
  const status = selectedID ? statusMap[selectedID] : undefined;
  const lost = isLost(status, hasSysSide(selected));
  const back = status?.work_status?.status === "CONNECTED" && !lost;
  const wasLost = useRef<{ id?: string; lost: boolean }>({ lost: false });

  useEffect(() => {
    const before = wasLost.current;
    if (before.id !== selectedID) {
      wasLost.current = { id: selectedID, lost };
      return;
    }
    if (lost) {
      wasLost.current = { id: selectedID, lost: true };
      return;
    }
    if (!back || !before.lost || !selectedID) return;
    wasLost.current = { id: selectedID, lost: false };
    void qc.invalidateQueries({ predicate: (q) => isDeploymentQuery(q.queryKey, selectedID) });
  }, [qc, selectedID, lost, back]);
}

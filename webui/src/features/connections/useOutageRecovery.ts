import { useQueryClient } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { useEffect, useRef } from "react";
import { clearBackendCache } from "@/api/backendCache";
import { useConnections } from "./api";
import { hasSysSide, isDeploymentQuery, isLost } from "./model";
import { connectionStatusMapAtom, selectedConnectionIDAtom } from "./state";

// When the deployment's pages are read again after the connection is back, in
// ms after its return. The connection is back as soon as one server answers,
// but a cluster answers for its streams only once it has elected their leaders
// again: until then reads fail or come back empty, so one read at the return
// is not enough.
export const RECOVERY_READS_MS = [0, 2_000, 5_000, 10_000, 20_000, 40_000, 80_000, 120_000];

// When the selected connection is back after an outage, what its pages show
// was loaded before it or failed during it: every query of its deployment is
// fetched again, at the return and a few times over the two minutes after it
// (the queries in use are fetched, the others when next used). Each time the
// backend's cache of the connection's lists is emptied first: it keeps the
// lists it read after the return, while the cluster could not yet answer.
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
    const id = selectedID;
    const readAgain = async () => {
      await clearBackendCache(id).catch(() => undefined);
      await qc.invalidateQueries({ predicate: (q) => isDeploymentQuery(q.queryKey, id) });
    };
    // Ended by a new loss, another connection, or the window closing.
    const reads = RECOVERY_READS_MS.map((ms) => setTimeout(() => void readAgain(), ms));
    return () => reads.forEach(clearTimeout);
  }, [qc, selectedID, lost, back]);
}

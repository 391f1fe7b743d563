import { useAtomValue, useSetAtom } from "jotai";
import { useEffect } from "react";
import { currentConnectionIDAtom, sysConnectionConfiguredAtom } from "@/state/atoms";
import { useConnections } from "./api";
import { connectionStatusMapAtom } from "./state";
import type { ConnectionDetailsDTO } from "./types";

// Whether the current connection has a system-account side: what its last connect
// reported, else what its stored record says; nothing without a current connection.
export function useSysConnectionFlag() {
  const current = useAtomValue(currentConnectionIDAtom);
  const reported = useAtomValue(connectionStatusMapAtom)[current ?? ""]?.connect_result?.has_sys;
  const record = useConnections().data?.find((c) => c.id === current);
  const setSys = useSetAtom(sysConnectionConfiguredAtom);
  const sys = !current ? undefined : (reported ?? (record ? hasSysSide(record.sys_connection) : undefined));
  useEffect(() => {
    setSys(sys);
  }, [sys, setSys]);
}

function hasSysSide(side: ConnectionDetailsDTO | null | undefined): boolean {
  return !!side && (!!side.context_connection || !!side.url);
}

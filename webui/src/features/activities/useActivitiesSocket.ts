import { useAtomValue, useSetAtom } from "jotai";
import { useEffect } from "react";
import { encode } from "@/api/apiClient";
import { parseFrame, type SocketOptions } from "@/api/socket";
import { useSocket } from "@/api/useSocket";
import { runningActivityTabsAtom } from "@/workspace/store";
import { applyUpdate, runningTabIds, type ActivitiesUpdate } from "./model";
import { activitiesAtom } from "./state";

// Reopened after every close, 1 s apart, at most 1000 times.
export const ACTIVITIES_SOCKET: SocketOptions = { retryDelayMs: 1000, maxRetries: 1000, retryAfterNormalClose: true };

// Keeps the connection's activity list and the set of tabs that own a running one.
export function useActivitiesSocket(connectionID: string) {
  const setList = useSetAtom(activitiesAtom);
  useEffect(() => setList([]), [connectionID, setList]);
  useSocket(`/api/connections/${encode(connectionID)}/activities/`, ACTIVITIES_SOCKET, {
    onMessage: (data) => {
      const update = parseFrame(data) as ActivitiesUpdate | undefined;
      if (!update || typeof update !== "object") {
        console.error("ignoring activities message", data);
        return;
      }
      setList((list) => applyUpdate(list, update));
    },
  });
  const list = useAtomValue(activitiesAtom);
  const setRunningTabs = useSetAtom(runningActivityTabsAtom);
  const key = [...runningTabIds(list)].sort().join("\n");
  useEffect(() => setRunningTabs(new Set(key ? key.split("\n") : [])), [key, setRunningTabs]);
  useEffect(() => () => setRunningTabs(new Set()), [setRunningTabs]);
}

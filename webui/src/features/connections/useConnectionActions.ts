import { useQueryClient } from "@tanstack/react-query";
import { useStore } from "jotai";
import { useCallback } from "react";
import { cachedConnections, connectConnection, disconnectConnection, readOpenInSetting } from "./api";
import {
  connectErrorAtom,
  connectInFlightAtom,
  connectingAtom,
  connectionStatusMapAtom,
  invalidDialogAtom,
  justStartedAtom,
  openInDialogAtom,
  selectedConnectionIDAtom,
  switcherOpenAtom,
} from "./state";
import { hasSysSide, isConnectedNotLost, windowTitleFor } from "./model";
import type { ConnectionDTO } from "./types";
import { currentConnectionIDAtom } from "@/state/atoms";
import { createWindow, focusWindowByTitle, invoke, listWindows, setWindowTitle, type WindowInfo } from "@/shell/bridge";
import { queryKeys } from "@/api/queryKeys";

export const JUST_STARTED_MS = 300;
export const RETRY_MIN_MS = 500;

function setUrlConnection(id: string) {
  const url = new URL(window.location.href);
  url.searchParams.set("connectionID", id);
  window.history.replaceState(window.history.state, "", url.toString());
}

// Another window that already shows this connection, found by its title.
async function otherWindowWithTitle(title: string): Promise<boolean> {
  try {
    const [windows, own] = await Promise.all([listWindows(), invoke<WindowInfo>("window_get_info")]);
    return windows.some((w) => w.title === title && w.label !== own.label);
  } catch {
    return false;
  }
}

export function useConnectionActions() {
  const store = useStore();
  const qc = useQueryClient();

  // Only a connection that is shown and connected is left alone: any other is
  // connected (again), also after a failed connect.
  const selectedAndConnected = useCallback(
    (c: ConnectionDTO) => {
      if (store.get(selectedConnectionIDAtom) !== c.id) return false;
      return isConnectedNotLost(store.get(connectionStatusMapAtom)[c.id], hasSysSide(c));
    },
    [store],
  );

  const runConnect = useCallback(
    async (c: ConnectionDTO) => {
      try {
        await connectConnection(c.id);
        store.set(currentConnectionIDAtom, c.id);
        setUrlConnection(c.id);
        store.set(connectErrorAtom, undefined);
      } catch (e) {
        store.set(connectErrorAtom, e as Error);
      }
    },
    [store],
  );

  const connectHere = useCallback(
    async (c: ConnectionDTO) => {
      if (selectedAndConnected(c) || store.get(connectInFlightAtom)) return;
      store.set(connectInFlightAtom, true);
      setWindowTitle(windowTitleFor(c.name)).catch(() => undefined);
      store.set(connectErrorAtom, undefined);
      store.set(switcherOpenAtom, false);
      store.set(selectedConnectionIDAtom, c.id);
      store.set(justStartedAtom, true);
      setTimeout(() => store.set(justStartedAtom, false), JUST_STARTED_MS);
      store.set(connectingAtom, true);
      try {
        await runConnect(c);
      } finally {
        store.set(connectingAtom, false);
        store.set(connectInFlightAtom, false);
      }
    },
    [runConnect, selectedAndConnected, store],
  );

  const openInNewWindow = useCallback(async (c: ConnectionDTO) => {
    try {
      await createWindow({
        label: c.id,
        url: `/?connectionID=${encodeURIComponent(c.id)}`,
        title: windowTitleFor(c.name),
        width: 1200,
        height: 768,
      });
    } catch (e) {
      console.error("failed to open window", e);
    }
  }, []);

  const choose = useCallback(
    async (c: ConnectionDTO) => {
      if (!c.valid) {
        store.set(invalidDialogAtom, c.id);
        return;
      }
      if (selectedAndConnected(c)) return;
      const title = windowTitleFor(c.name);
      if (await otherWindowWithTitle(title)) {
        await focusWindowByTitle(title).catch(() => undefined);
        return;
      }
      if (!store.get(currentConnectionIDAtom)) return connectHere(c);
      const mode = await readOpenInSetting();
      if (mode === "ask") {
        store.set(switcherOpenAtom, false);
        store.set(openInDialogAtom, { id: c.id, name: c.name });
      } else if (mode === "currentWindow") {
        await connectHere(c);
      } else {
        await openInNewWindow(c);
      }
    },
    [connectHere, openInNewWindow, selectedAndConnected, store],
  );

  const disconnect = useCallback(
    async (id: string) => {
      const isShown = store.get(currentConnectionIDAtom) === id || store.get(selectedConnectionIDAtom) === id;
      if (isShown) {
        store.set(selectedConnectionIDAtom, undefined);
        store.set(currentConnectionIDAtom, undefined);
        store.set(connectErrorAtom, undefined);
      }
      try {
        await disconnectConnection(id);
        if (isShown) await qc.invalidateQueries({ queryKey: queryKeys.connections(), exact: true });
      } catch (e) {
        console.error("failed to disconnect", e);
      }
    },
    [qc, store],
  );

  const retry = useCallback(async () => {
    const id = store.get(selectedConnectionIDAtom);
    const c = cachedConnections(qc).find((x) => x.id === id);
    if (!c) return;
    const started = Date.now();
    store.set(connectErrorAtom, undefined);
    store.set(connectInFlightAtom, true);
    store.set(connectingAtom, true);
    const mark = (inProgress: boolean) =>
      store.set(connectionStatusMapAtom, (m) => ({
        ...m,
        [c.id]: { ...(m[c.id] ?? { connection_id: c.id }), initial_connect_in_progress: inProgress },
      }));
    mark(true);
    await runConnect(c);
    const wait = RETRY_MIN_MS - (Date.now() - started);
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    mark(false);
    store.set(connectingAtom, false);
    store.set(connectInFlightAtom, false);
  }, [qc, runConnect, store]);

  return { choose, connectHere, openInNewWindow, disconnect, retry };
}

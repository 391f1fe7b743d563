import { useAtomValue, useSetAtom, useStore } from "jotai";
import { useEffect, useMemo, useRef } from "react";
import { apiClient, encode } from "@/api/apiClient";
import { currentConnectionIDAtom } from "@/state/atoms";
import { defaultViewState, type ConnectionViewState } from "./model";
import { viewStateAtom, visibleConnectionIDAtom, workspaceLoadingAtom } from "./store";
import { ViewStateSaver } from "./viewStateSaver";

async function loadViewState(connectionID: string): Promise<ConnectionViewState> {
  try {
    const client = await apiClient();
    const res = await client.get<ConnectionViewState>(`/api/connections/${encode(connectionID)}/view-state`);
    if (res.data && typeof res.data === "object" && res.data.tab_slots) {
      return { ...res.data, connection_id: connectionID };
    }
  } catch {
    // Nothing saved yet, or not readable: start with the default workspace.
  }
  return defaultViewState(connectionID);
}

async function saveViewState(vs: ConnectionViewState) {
  const client = await apiClient();
  await client.put(`/api/connections/${encode(vs.connection_id)}/view-state`, vs);
}

// Loads the workspace of the current connection and saves every later change.
export function useViewStatePersistence() {
  const store = useStore();
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const viewState = useAtomValue(viewStateAtom);
  const loading = useAtomValue(workspaceLoadingAtom);
  const setLoading = useSetAtom(workspaceLoadingAtom);
  const setVisible = useSetAtom(visibleConnectionIDAtom);
  const saver = useMemo(() => new ViewStateSaver(saveViewState), []);
  const loaded = useRef<ConnectionViewState | undefined>(undefined);

  useEffect(() => () => saver.flush(), [saver]);

  useEffect(() => {
    // A save still pending for the connection left is sent before switching.
    saver.flush();
    setVisible(undefined);
    if (!connectionID) {
      store.set(viewStateAtom, undefined);
      return;
    }
    let cancelled = false;
    setLoading(true);
    const vs = store.get(viewStateAtom);
    if (vs && vs.connection_id !== connectionID) store.set(viewStateAtom, undefined);
    loadViewState(connectionID).then((state) => {
      if (cancelled) return;
      loaded.current = state;
      store.set(viewStateAtom, state);
      setLoading(false);
      setVisible(connectionID);
    });
    return () => {
      cancelled = true;
    };
  }, [connectionID, saver, setLoading, setVisible, store]);

  useEffect(() => {
    if (loading || !viewState || !connectionID || viewState.connection_id !== connectionID) return;
    if (viewState === loaded.current) return;
    saver.changed(viewState);
  }, [viewState, loading, connectionID, saver]);
}

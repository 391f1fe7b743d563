import { useAtomValue, useSetAtom, useStore } from "jotai";
import { useEffect, useMemo, useRef } from "react";
import { writesSettled } from "@/lib/pendingWrites";
import { currentConnectionIDAtom } from "@/state/atoms";
import { loadViewState, saveViewState } from "@/workspace/api";
import type { ConnectionViewState } from "@/workspace/model";
import { viewStateAtom, visibleConnectionIDAtom, workspaceLoadingAtom } from "@/workspace/store";
import { ViewStateSaver, viewStateWriteKey } from "./viewStateSaver";

// Loads the workspace of the current connection and saves every later change.
export function useViewStatePersistence() {
  const store = useStore();
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const setLoading = useSetAtom(workspaceLoadingAtom);
  const setVisible = useSetAtom(visibleConnectionIDAtom);
  const saver = useMemo(() => new ViewStateSaver(saveViewState), []);
  const loaded = useRef<ConnectionViewState | undefined>(undefined);
  const savable = useRef(true);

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
    // Read once the saves of the workspace on their way are answered, so that
    // the newest saved is read: after an outage, the save that could not reach
    // the backend goes again as it comes back, while the workspace shows again.
    void writesSettled(viewStateWriteKey(connectionID))
      .then(() => loadViewState(connectionID))
      .then(({ state, savable: canSave }) => {
        if (cancelled) return;
        loaded.current = state;
        savable.current = canSave;
        store.set(viewStateAtom, state);
        setLoading(false);
        setVisible(connectionID);
      });
    return () => {
      cancelled = true;
    };
  }, [connectionID, saver, setLoading, setVisible, store]);

  // Each change as it is made, not once rendered: a change written while the
  // page goes away (a held column width stored into its tab) is saved with it.
  useEffect(
    () =>
      store.sub(viewStateAtom, () => {
        const viewState = store.get(viewStateAtom);
        const connectionID = store.get(currentConnectionIDAtom);
        if (store.get(workspaceLoadingAtom) || !viewState || !connectionID || viewState.connection_id !== connectionID) return;
        if (viewState === loaded.current || !savable.current) return;
        saver.changed(viewState);
      }),
    [store, saver],
  );
}

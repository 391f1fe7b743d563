import { useAtomValue, useSetAtom } from "jotai";
import { useEffect, useRef } from "react";
import { setWindowTitle } from "@/shell/bridge";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import { useConnections } from "./api";
import { selectedConnectionIDAtom } from "./state";
import { hasSysSide, windowTitleFor } from "./model";
import { useConnectionActions } from "./useConnectionActions";

// Window-wide consequences of the selected connection: the window title, the
// system-account flag, and the connect asked for by the page address.
export function useConnectionEffects() {
  const connections = useConnections();
  const selectedID = useAtomValue(selectedConnectionIDAtom);
  const setSysConfigured = useSetAtom(sysConnectionConfiguredAtom);
  const { connectHere } = useConnectionActions();
  const selected = connections.data?.find((c) => c.id === selectedID);

  useEffect(() => {
    setSysConfigured(selectedID ? hasSysSide(selected) : undefined);
  }, [selectedID, selected, setSysConfigured]);

  const titled = useRef<string | undefined>(undefined);
  useEffect(() => {
    const title = selected ? windowTitleFor(selected.name) : selectedID ? undefined : "Zorv";
    if (!title || titled.current === title) return;
    titled.current = title;
    setWindowTitle(title).catch(() => undefined);
  }, [selected, selectedID]);

  const started = useRef(false);
  useEffect(() => {
    if (started.current || !connections.isSuccess) return;
    started.current = true;
    const id = new URL(window.location.href).searchParams.get("connectionID");
    const c = id ? connections.data.find((x) => x.id === id) : undefined;
    if (c) void connectHere(c);
  }, [connections.isSuccess, connections.data, connectHere]);
}

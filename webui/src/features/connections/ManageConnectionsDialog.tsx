import { useQueryClient } from "@tanstack/react-query";
import Fuse from "fuse.js";
import { useAtom, useAtomValue, useSetAtom, useStore } from "jotai";
import { useMemo, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { queryKeys } from "@/api/queryKeys";
import { Dialog } from "@/components/Dialog";
import { IconAlert, IconPlus } from "@/components/icons";
import { Alert, Button, CenteredSpinner, Input, Tooltip, cn } from "@/components/ui";
import { applyEdits } from "@/lib/edits";
import { showsCopyBeingRefreshed } from "@/lib/freshData";
import { useDebounced } from "@/lib/useDebounced";
import { currentConnectionIDAtom } from "@/state/atoms";
import { createConnection, deleteConnection, readConnection, updateConnection, useConnectionDetails, useConnections } from "./api";
import { ConnectionForm } from "./form/ConnectionForm";
import { defaultFormValues, formValuesFromDTO, toWire, type FormValues } from "./form/formModel";
import { connectInFlightAtom, connectionStatusMapAtom, manageDialogAtom, selectedConnectionIDAtom, type ManageSelection } from "./state";
import { isActive } from "./model";
import type { ConnectionDTO } from "./types";
import { useConnectionActions } from "./useConnectionActions";

export function ManageConnectionsDialog() {
  const [state, setState] = useAtom(manageDialogAtom);
  const [search, setSearch] = useState("");
  const select = (selection: ManageSelection) => setState({ open: true, selection });

  return (
    <Dialog
      open={state.open}
      onOpenChange={(open) => setState((s) => ({ ...s, open }))}
      title="Manage Connections"
      modalOnly
      className="h-[85vh] w-[64rem] p-0"
    >
      <ManageConnections selection={state.selection} select={select} search={search} setSearch={setSearch} />
    </Dialog>
  );
}

// The dialog's content, there while it is open. It shows the connections as
// the backend holds them when the dialog opens, never a cached list another
// window may have outdated.
function ManageConnections({ selection: sel, select, search, setSearch }: {
  selection: ManageSelection;
  select: (selection: ManageSelection) => void;
  search: string;
  setSearch: (search: string) => void;
}) {
  const connections = useConnections({ fresh: true });
  const debounced = useDebounced(search, 200);
  const list = useMemo(() => connections.data ?? [], [connections.data]);
  const fuse = useMemo(() => new Fuse(list, { keys: ["name"], threshold: 0.5 }), [list]);
  const shown = debounced.trim() ? fuse.search(debounced).map((r) => r.item) : list;
  const selected = sel.kind === "connection" ? list.find((c) => c.id === sel.id) : undefined;

  if (showsCopyBeingRefreshed(connections)) return <CenteredSpinner debounce />;
  return (
    <div className="-mt-4 flex min-h-0 flex-1 border-t border-border" data-testid="manage-dialog">
      <aside className="flex w-64 shrink-0 flex-col gap-2 border-r border-border p-3">
        <button
          className={cn(
            "flex items-center gap-2 rounded-md px-2.5 py-2 text-left text-sm font-medium",
            sel.kind === "create" ? "bg-accent/15 text-accent" : "hover:bg-raised",
          )}
          onClick={() => select({ kind: "create" })}
        >
          <IconPlus /> Create Connection
        </button>
        <Input placeholder="Search connections..." value={search} onChange={(e) => setSearch(e.target.value)} />
        <div className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto">
          {shown.map((c) => (
            <Tooltip key={c.id} content={c.name}>
              <button
                data-testid="manage-entry"
                className={cn(
                  "flex items-center gap-2 truncate rounded-md px-2.5 py-1.5 text-left text-sm",
                  sel.kind === "connection" && sel.id === c.id ? "bg-raised font-medium" : "hover:bg-raised",
                  !c.valid && "text-danger",
                )}
                onClick={() => select({ kind: "connection", id: c.id })}
              >
                {!c.valid && <IconAlert width={14} height={14} className="shrink-0" />}
                <span className="truncate">{c.name}</span>
              </button>
            </Tooltip>
          ))}
        </div>
      </aside>
      <section className="flex min-w-0 flex-1 flex-col p-6 pt-4">
        <h2 className="mb-3 text-xl font-semibold" data-testid="manage-heading">
          {sel.kind === "create" ? "Create Connection" : (selected?.name ?? "")}
        </h2>
        {sel.kind === "create" ? (
          <CreatePane key="create" onCreated={(id) => select({ kind: "connection", id })} />
        ) : (
          <ConnectionPane key={sel.id} id={sel.id} listEntry={selected} onDeleted={() => select({ kind: "create" })} />
        )}
      </section>
    </div>
  );
}

function CreatePane({ onCreated }: { onCreated: (id: string) => void }) {
  const qc = useQueryClient();
  const [submitting, setSubmitting] = useState(false);
  const submit = async (v: FormValues) => {
    setSubmitting(true);
    try {
      const created = await createConnection(toWire(v));
      await qc.invalidateQueries({ queryKey: queryKeys.connections(), exact: true });
      toast.success("Connection created");
      onCreated(created.id);
    } catch (e) {
      console.error("failed to create connection", e);
      toast.error("Failed to create connection", { description: errorMessage(e, "") || undefined });
    } finally {
      setSubmitting(false);
    }
  };
  return <ConnectionForm initial={defaultFormValues()} stored={false} submitting={submitting} onSubmit={submit} />;
}

function ConnectionPane({ id, listEntry, onDeleted }: { id: string; listEntry?: ConnectionDTO; onDeleted: () => void }) {
  const qc = useQueryClient();
  const details = useConnectionDetails(id);
  const statusMap = useAtomValue(connectionStatusMapAtom);
  const inFlight = useAtomValue(connectInFlightAtom);
  const [current, setCurrent] = useAtom(currentConnectionIDAtom);
  const setDialog = useSetAtom(manageDialogAtom);
  const store = useStore();
  const { choose, disconnect } = useConnectionActions();
  const [busy, setBusy] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const active = isActive(statusMap[id]);
  const c = details.data;

  // The form starts from what the backend holds, never a cached copy.
  if (details.isLoading || showsCopyBeingRefreshed(details)) return <CenteredSpinner />;
  if (details.isError || !c) {
    return (
      <Alert variant="destructive" title="Error loading connection">
        {errorMessage(details.error, details.error instanceof Error ? details.error.message : "")}
      </Alert>
    );
  }
  const invalid = !c.valid || c.work_connection.valid === false || (c.sys_connection?.valid ?? true) === false;

  const onConnect = async () => {
    setBusy(true);
    try {
      if (active) await disconnect(id);
      else {
        setDialog((s) => ({ ...s, open: false }));
        await choose(listEntry ?? c);
      }
    } finally {
      setBusy(false);
    }
  };
  const onDelete = async () => {
    setBusy(true);
    try {
      await deleteConnection(id);
      await qc.invalidateQueries({ queryKey: queryKeys.connections(), exact: true });
      qc.removeQueries({ queryKey: queryKeys.connection(id) });
      toast.success("Connection deleted");
      if (current === id) setCurrent(undefined);
      if (store.get(selectedConnectionIDAtom) === id) store.set(selectedConnectionIDAtom, undefined);
      onDeleted();
    } catch (e) {
      toast.error(errorMessage(e, "Failed to delete connection"));
    } finally {
      setBusy(false);
    }
  };
  const initial = formValuesFromDTO(c);
  // The fields the user changed, on top of the connection as stored now: a
  // change made elsewhere since the form opened stays.
  const submit = async (v: FormValues) => {
    setSubmitting(true);
    try {
      const current = formValuesFromDTO(await readConnection(id));
      await updateConnection(id, toWire(applyEdits(initial, v, current), id));
      await qc.invalidateQueries({ queryKey: queryKeys.connections(), exact: true });
      await qc.invalidateQueries({ queryKey: queryKeys.connectionDetails(id) });
      toast.success("Connection updated");
    } catch (e) {
      console.error("failed to update connection", e);
      toast.error("Failed to update connection", { description: errorMessage(e, "") || undefined });
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-4">
      <div className="flex gap-2">
        <Button variant={active ? "secondary" : "primary"} disabled={invalid || busy || inFlight} onClick={onConnect}>
          {active ? "Disconnect" : "Connect"}
        </Button>
        <Button variant="destructive" disabled={active || busy} onClick={onDelete}>
          Delete
        </Button>
      </div>
      {active ? (
        <Alert variant="info">Please disconnect first to modify or delete the connection</Alert>
      ) : (
        <ConnectionForm key={details.dataUpdatedAt} initial={initial} stored submitting={submitting} onSubmit={submit} />
      )}
    </div>
  );
}

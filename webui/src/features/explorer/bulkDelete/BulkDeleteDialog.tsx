import { useRef, useState } from "react";
import { toast } from "sonner";
import { encode } from "@/api/apiClient";
import { useRunSocket } from "@/api/useRunSocket";
import { closeTabsWhere } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { BulkProgress } from "@/components/bulkProgress/BulkProgress";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";
import {
  applyMessage,
  deleteButtonText,
  dialogTitle,
  isComplete,
  isSocketMessage,
  manyItemsText,
  singleResultToast,
  summaryToast,
  TYPE_LABELS,
  TYPE_ROUTES,
  type BulkDeleteItem,
  type BulkDeleteResult,
  type RunState,
  type ToastText,
} from "./model";

const RESULT_ROW_HEIGHT = 40;

type Phase = "start" | "running" | "done";

interface BulkDeleteDialogProps {
  connectionID: string;
  items: BulkDeleteItem[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  // Told when deletions have happened (the owner refreshes its lists).
  onDeleted?: (results: BulkDeleteResult[]) => void;
}

const EMPTY_RUN: RunState = { total: undefined, results: [] };

const connectionError = (description: string) => toast.error("Connection Error", { description, duration: 3000 });

function showToast(t: ToastText) {
  const show = t.variant === "success" ? toast.success : toast.error;
  show(t.title, { description: t.description, duration: t.durationMs });
}

// Deletes streams, key-value buckets and object stores one after another through
// the backend's bulk-delete socket and shows their results as they come.
export function BulkDeleteDialog({ connectionID, items, open, onOpenChange, onDeleted }: BulkDeleteDialogProps) {
  const [phase, setPhase] = useState<Phase>("start");
  const [run, setRun] = useState<RunState>(EMPTY_RUN);
  const state = useRef<RunState>(EMPTY_RUN);
  const edit = useWorkspaceEdit();
  const single = items.length === 1;

  const finish = (done: RunState) => {
    const deleted = done.results.filter((r) => r.success);
    const routes = new Set(deleted.map((r) => `${TYPE_ROUTES[r.itemType]}\u0000${r.name}`));
    if (routes.size > 0) edit(closeTabsWhere((t) => routes.has(`${t.route}\u0000${t.route_instance_id}`)));
    if (single) {
      showToast(singleResultToast(done.results[0], items[0]));
      onDeleted?.(done.results);
      socket.close();
      setPhase("start");
      onOpenChange(false);
      return;
    }
    showToast(summaryToast(done));
    onDeleted?.(done.results);
    socket.close();
    if (!done.total) {
      setPhase("start");
      onOpenChange(false);
      return;
    }
    setPhase("done");
  };

  const socket = useRunSocket({
    onOpen: (send) => {
      if (send({ items })) return;
      connectionError("Unable to send delete command");
      socket.close();
      setPhase("start");
    },
    onFrame: (frame) => {
      if (!isSocketMessage(frame)) return;
      state.current = applyMessage(state.current, frame);
      setRun(state.current);
      if (isComplete(state.current)) finish(state.current);
    },
    onError: () => connectionError("Failed to connect to server for bulk delete operation"),
    onClose: () => {
      if (!isComplete(state.current)) setPhase("start");
    },
  });

  const start = () => {
    setPhase("running");
    state.current = EMPTY_RUN;
    setRun(EMPTY_RUN);
    socket.open(`/api/connections/${encode(connectionID)}/bulk-delete`);
  };

  const close = (o: boolean) => {
    if (o) return;
    socket.close();
    setPhase("start");
    setRun(EMPTY_RUN);
    onOpenChange(false);
  };

  const running = phase === "running";
  return (
    <Dialog
      open={open}
      onOpenChange={close}
      title={dialogTitle(items)}
      className="w-[36rem]"
      footer={
        phase === "done" ? (
          <Button onClick={() => close(false)}>Close</Button>
        ) : (
          <>
            <Button onClick={() => close(false)} disabled={running}>
              Cancel
            </Button>
            <Button variant="destructive" onClick={start} disabled={running} data-testid="bulk-delete-confirm">
              {running && <Spinner size={14} className="text-white" />}
              {deleteButtonText(items)}
            </Button>
          </>
        )
      }
    >
      <div data-testid="bulk-delete-dialog" className="flex flex-col gap-3 text-sm">
        {phase === "start" && (single ? <SingleQuestion item={items[0]} /> : <ManyQuestion items={items} />)}
        {phase !== "start" && !single && (
          <BulkProgress run={run} running={running} testId="bulk-delete-progress" rowHeight={RESULT_ROW_HEIGHT} kindOf={(r) => TYPE_LABELS[r.itemType]} successLabel="Deleted" />
        )}
      </div>
    </Dialog>
  );
}

function SingleQuestion({ item }: { item: BulkDeleteItem }) {
  return (
    <p>
      Do you really want to delete the {TYPE_LABELS[item.type].toLowerCase()} <strong>{item.name}</strong>? This action cannot be undone.
    </p>
  );
}

function ManyQuestion({ items }: { items: BulkDeleteItem[] }) {
  return (
    <>
      <p>{manyItemsText(items.length)}</p>
      <ul className="max-h-48 overflow-auto rounded-md border border-border p-2 font-mono text-xs">
        {items.map((i) => (
          <li key={i.id}>
            {TYPE_LABELS[i.type]}: {i.name}
          </li>
        ))}
      </ul>
    </>
  );
}


import { useQueryClient } from "@tanstack/react-query";
import { useMemo, useState } from "react";
import { useConsumers } from "../consumers/api";
import { connectionKeys } from "@/api/queryKeys";
import { Menu } from "@/components/ActionMenu";
import { DataTable } from "@/components/dataTable/DataTable";
import { IconEye } from "@/components/icons";
import { RefreshButton } from "@/components/RefreshButton";
import { Button, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { BulkPauseDialog } from "../consumers/BulkPauseDialog";
import { BulkResumeDialog } from "../consumers/BulkResumeDialog";
import { consumerColumns } from "../consumers/columns";
import { DeleteConsumersDialog } from "../consumers/DeleteConsumersDialog";
import type { ConsumerDTO } from "../consumers/types";
import { useConsumerTabs } from "../consumers/useConsumerTabs";
import { retryUnlessFinal } from "@/api/retry";

type ListDialog = { kind: "pause" } | { kind: "resume" } | { kind: "delete"; names: string[]; clear: () => void };

// The stream's consumers with bulk pause and resume, deletion of the selected
// ones, and the consumer form from the toolbar (create) and each row.
export default function StreamConsumersPage() {
  const ctx = useTabContext();
  const id = ctx.connectionID;
  const stream = ctx.routeInstanceId;
  const qc = useQueryClient();
  const consumers = useConsumers<ConsumerDTO>(id, stream, { retry: retryUnlessFinal(1), retryDelay: 0, placeholderData: (p) => p });
  const { openForm, openDetails } = useConsumerTabs(stream);
  const [dialog, setDialog] = useState<ListDialog>();
  const list = consumers.data ?? [];
  const columns = useMemo(() => consumerColumns({ onEdit: (n) => openForm("edit", n), onDuplicate: (n) => openForm("duplicate", n) }), [openForm]);
  const refetchList = () => void qc.invalidateQueries({ queryKey: connectionKeys.consumers(id, stream), exact: true });
  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm">
        <RefreshButton queries={[consumers]} defaultMode="5" />
        <HotkeyBinding hotkey="o" description="Open Consumer" onPress={() => openDetails()} />
        <Tooltip content={<>Open Consumer (O)</>}>
          <Button size="sm" variant="ghost" onClick={(e) => openDetails(undefined, e)}>
            <IconEye /> Open Consumer
          </Button>
        </Tooltip>
        <Menu
          label="Bulk Operations"
          trigger={<span>Bulk Operations</span>}
          items={[
            { label: "Pause All Consumers", onSelect: () => setDialog({ kind: "pause" }) },
            { label: "Resume All Consumers", onSelect: () => setDialog({ kind: "resume" }) },
          ]}
        />
        <Button size="sm" variant="primary" onClick={() => openForm("create")}>
          Create Consumer
        </Button>
        {consumers.isSuccess && (
          <span data-testid="consumer-count" className="ml-auto text-muted">
            {list.length} {list.length === 1 ? "consumer" : "consumers"}
          </span>
        )}
      </div>
      <DataTable
        className="min-h-0 flex-1"
        tableId="stream_consumers"
        data={list}
        columns={columns}
        getRowId={(c) => c.config.name ?? ""}
        onRowClick={(c, e) => c.config.name && openDetails(c.config.name, e)}
        selection="multiple"
        selectionActions={(rows, clear) => (
          <Button size="sm" variant="destructive" onClick={() => setDialog({ kind: "delete", names: rows.map((r) => r.config.name ?? "").filter(Boolean), clear })}>
            Delete Consumers
          </Button>
        )}
        isLoading={consumers.isLoading}
        emptyText="No consumers found"
      />
      {dialog?.kind === "pause" && <BulkPauseDialog id={id} stream={stream} onClose={() => setDialog(undefined)} onDone={refetchList} />}
      {dialog?.kind === "resume" && <BulkResumeDialog id={id} stream={stream} onClose={() => setDialog(undefined)} onDone={refetchList} />}
      {dialog?.kind === "delete" && (
        <DeleteConsumersDialog id={id} stream={stream} names={dialog.names} onClose={() => setDialog(undefined)} onDeleted={dialog.clear} />
      )}
    </div>
  );
}

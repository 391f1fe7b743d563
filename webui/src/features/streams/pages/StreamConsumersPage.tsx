import type { ColumnDef } from "@tanstack/react-table";
import { useConsumers } from "@/api/hooks/consumers";
import { DataTable } from "@/components/dataTable/DataTable";
import { Button } from "@/components/ui";
import { useTabContext } from "@/features/workspace/TabContext";
import type { ConsumerDTO } from "../consumers/types";
import { useConsumerTabs } from "../consumers/useConsumerTabs";

// The stream's consumers; each row offers Edit and Duplicate, the toolbar Create.
export default function StreamConsumersPage() {
  const ctx = useTabContext();
  const stream = ctx.routeInstanceId;
  const consumers = useConsumers<ConsumerDTO>(ctx.connectionID, stream, { refetchInterval: 5000, retry: 1, retryDelay: 0, placeholderData: (p) => p });
  const { openForm, openDetails } = useConsumerTabs(stream);
  const list = consumers.data ?? [];
  const columns: ColumnDef<ConsumerDTO>[] = [
    { id: "name", header: "Name", size: 340, cell: ({ row }) => row.original.config.name ?? row.original.config.durable_name ?? "" },
    { id: "pending", header: "Unprocessed Msgs", size: 130, cell: ({ row }) => row.original.num_pending ?? 0 },
    { id: "ack", header: "Ack Policy", size: 80, cell: ({ row }) => row.original.config.ack_policy ?? "---" },
    { id: "deliver", header: "Delivery Policy", size: 100, cell: ({ row }) => row.original.config.deliver_policy ?? "---" },
    {
      id: "actions",
      header: "",
      size: 160,
      cell: ({ row }) => {
        const name = row.original.config.name ?? "";
        return (
          <span className="flex gap-1">
            <Button size="sm" variant="ghost" onClick={(e) => (e.stopPropagation(), openForm("edit", name))}>
              Edit
            </Button>
            <Button size="sm" variant="ghost" onClick={(e) => (e.stopPropagation(), openForm("duplicate", name))}>
              Duplicate
            </Button>
          </span>
        );
      },
    },
  ];
  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5 text-sm">
        <Button size="sm" variant="primary" onClick={() => openForm("create")}>
          Create Consumer
        </Button>
        {consumers.isSuccess && (
          <span data-testid="consumer-count">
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
        onRowClick={(c) => c.config.name && openDetails(c.config.name)}
        isLoading={consumers.isLoading}
        emptyText="No consumers found"
      />
    </div>
  );
}

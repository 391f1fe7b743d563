import { createColumnHelper } from "@tanstack/react-table";
import { useServiceStats } from "../api";
import { DataTable } from "@/components/dataTable/DataTable";
import { ErrorNotice } from "@/components/ErrorNotice";
import { RefreshButton } from "@/components/RefreshButton";
import { formatDateTime } from "@/lib/notation/dateTime";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { StatStrip } from "../components/StatStrip";
import { errorsOf, failureText, instanceTabLabel, meanProcessingMs, metadataText, msText, requestsOf, sortedById, summarize, type InstanceStats } from "../model";

const col = createColumnHelper<InstanceStats>();
const right = (v: string | number) => <div className="text-right">{v}</div>;
const COLUMNS = [
  col.accessor("id", { header: "ID", size: 200 }),
  col.accessor("version", { header: "Version", size: 90 }),
  col.display({ id: "handlers", header: "Handlers", size: 70, cell: (c) => right(c.row.original.endpoints?.length ?? 0) }),
  col.accessor("started", { header: "Started", size: 190, cell: (c) => formatDateTime(c.getValue()) }),
  col.display({ id: "requests", header: "Requests", size: 120, cell: (c) => right(requestsOf(c.row.original.endpoints ?? [])) }),
  col.display({ id: "errors", header: "Errors", size: 110, cell: (c) => right(errorsOf(c.row.original.endpoints ?? [])) }),
  col.display({ id: "avg", header: "Avg. Processing Time", size: 150, cell: (c) => right(msText(meanProcessingMs(c.row.original.endpoints ?? []))) }),
  col.accessor("rtt", { header: "RTT", size: 110, cell: (c) => right(c.getValue()) }),
  col.display({ id: "metadata", header: "Metadata", size: 300, cell: (c) => metadataText(c.row.original.metadata) }),
];

export default function MicroserviceInstancesPage() {
  const ctx = useTabContext();
  const { openTab } = useTabActions();
  const name = ctx.routeInstanceId;
  const stats = useServiceStats<InstanceStats[]>(ctx.connectionID, name);
  const list = sortedById(Array.isArray(stats.data) ? stats.data : []);
  const s = summarize(list);
  // A failed ask shows why, never the figures of an earlier answer.
  const failed = stats.isError;
  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center">
        {!failed && (
          <StatStrip
            items={[
              ["Instances", s.instances],
              ["Deployed Versions", s.versions],
              ["Avg Processing Time", s.avgProcessing],
              ["Total Requests", s.requests],
              ["Total Errors", s.errors],
            ]}
          />
        )}
        <div className="ml-auto py-2 pr-3">
          <RefreshButton queries={[stats]} defaultMode="5" hotkey />
        </div>
      </div>
      <div className="min-h-0 flex-1">
        {failed ? (
          <ErrorNotice title="Error" text={failureText(stats.error, "Failed to load the instances of the service")} />
        ) : (
          <DataTable
            tableId="microservice_instances"
            data={list}
            columns={COLUMNS}
            getRowId={(r) => r.id}
            isLoading={stats.isLoading}
            emptyText="No services found"
            onRowClick={(row) =>
              openTab({
                route: "microservice-instance",
                routeInstanceId: row.id,
                params: { microserviceName: name },
                label: instanceTabLabel(row.id, name),
                activeChildRoute: { route: "endpoints" },
              })
            }
          />
        )}
      </div>
    </div>
  );
}

import { createColumnHelper } from "@tanstack/react-table";
import { CopyValue } from "@/components/CopyValue";
import { DataTable } from "@/components/dataTable/DataTable";
import { ErrorNotice } from "@/components/ErrorNotice";
import { RefreshButton } from "@/components/RefreshButton";
import { CenteredSpinner } from "@/components/ui";
import type { WholeNumber } from "@/lib/wholeNumber";
import { instanceFailureText, nsText, type EndpointStats } from "../model";
import { useInstance } from "../useInstance";

const col = createColumnHelper<EndpointStats>();
const right = (v: string | WholeNumber) => <div className="text-right">{v}</div>;
const COLUMNS = [
  col.accessor("name", { header: "Name", size: 220, cell: (c) => <CopyValue value={c.getValue()}>{c.getValue()}</CopyValue> }),
  col.accessor("subject", {
    header: "Subject",
    size: 250,
    cell: (c) => (
      <CopyValue value={c.getValue()}>
        <span className="rounded bg-raised px-1.5 font-mono text-xs">{c.getValue()}</span>
      </CopyValue>
    ),
  }),
  col.display({ id: "requests", header: "Requests", size: 120, cell: (c) => right(c.row.original.num_requests ?? 0) }),
  col.display({ id: "errors", header: "Errors", size: 120, cell: (c) => right(c.row.original.num_errors ?? 0) }),
  col.display({ id: "avg", header: "Avg. Processing Time", size: 150, cell: (c) => right(nsText(c.row.original.average_processing_time)) }),
  col.display({
    id: "lastError",
    header: "Last Error",
    size: 180,
    cell: (c) => (c.row.original.last_error ? <CopyValue value={c.row.original.last_error}><span className="truncate">{c.row.original.last_error}</span></CopyValue> : ""),
  }),
];

export default function MicroserviceInstanceDetailsEndpointsPage() {
  const instance = useInstance();
  if (instance.isLoading) return <CenteredSpinner />;
  if (instance.isError || !instance.data) return <ErrorNotice title="Error" text={instanceFailureText(instance.error)} />;
  return (
    <div className="flex h-full flex-col">
      <div className="flex justify-end p-2">
        <RefreshButton queries={[instance]} defaultMode="3" hotkey />
      </div>
      <div className="min-h-0 flex-1">
        <DataTable
          tableId="microservice_endpoints"
          data={instance.data.endpoints ?? []}
          columns={COLUMNS}
          getRowId={(r) => `${r.name}-${r.subject}`}
        />
      </div>
    </div>
  );
}

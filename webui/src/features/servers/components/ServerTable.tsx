import type { ColumnDef } from "@tanstack/react-table";
import { useMemo, type ReactNode } from "react";
import { DataTable } from "@/components/dataTable/DataTable";

export interface Column<T> {
  id: string;
  header: ReactNode;
  size?: number;
  cell: (row: T) => ReactNode;
}

const RESIZE_LIMITS = { minSize: 60, maxSize: 800 };

// Cells render as components of the table: keep `columns` the same array from
// render to render, or every cell is mounted anew.
export function toColumnDefs<T>(columns: Column<T>[]): ColumnDef<T>[] {
  return columns.map((c) => ({
    id: c.id,
    header: () => c.header,
    ...(c.size ? { size: c.size } : {}),
    ...RESIZE_LIMITS,
    cell: ({ row }) => c.cell(row.original),
  }));
}

// The tables of the server pages: the shared data table over simple columns.
export function ServerTable<T>({
  id,
  columns,
  rows,
  rowId,
  onRowClick,
  empty,
  fillLastColumn,
}: {
  id: string;
  columns: Column<T>[];
  rows: T[];
  rowId: (row: T) => string;
  onRowClick?: (row: T, e: React.MouseEvent | React.KeyboardEvent) => void;
  empty?: string;
  fillLastColumn?: boolean;
}) {
  const defs = useMemo(() => toColumnDefs(columns), [columns]);
  return (
    <div className="min-h-0 flex-1">
      <DataTable
        tableId={id}
        data={rows}
        columns={defs}
        getRowId={rowId}
        onRowClick={onRowClick}
        emptyText={empty}
        fillLastColumn={fillLastColumn}
      />
    </div>
  );
}

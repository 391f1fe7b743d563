import type { ReactNode } from "react";
import { cn } from "@/components/ui";

export interface Column<T> {
  id: string;
  header: ReactNode;
  size?: number;
  cell: (row: T) => ReactNode;
}

// The tables of the server pages: one row per record, a click on a row goes to
// the page.
export function ServerTable<T>({
  id,
  columns,
  rows,
  rowId,
  onRowClick,
  empty = "No data available",
}: {
  id: string;
  columns: Column<T>[];
  rows: T[];
  rowId: (row: T) => string;
  onRowClick?: (row: T, e: React.MouseEvent) => void;
  empty?: string;
}) {
  if (rows.length === 0) return <div className="p-6 text-center text-sm text-muted">{empty}</div>;
  return (
    <div className="overflow-auto" data-testid={`table-${id}`}>
      <table className="w-max min-w-full border-collapse text-sm">
        <thead className="sticky top-0 z-10 bg-panel">
          <tr>
            {columns.map((c) => (
              <th
                key={c.id}
                data-column={c.id}
                style={{ width: c.size, minWidth: c.size }}
                className="border-b border-border px-3 py-2 text-left text-xs font-medium text-muted"
              >
                {c.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr
              key={rowId(row)}
              data-testid={`row-${rowId(row)}`}
              onMouseUp={onRowClick ? (e) => onRowClick(row, e) : undefined}
              className={cn("border-b border-border/50", i % 2 === 1 && "bg-raised/40", onRowClick && "cursor-pointer hover:bg-raised")}
            >
              {columns.map((c) => (
                <td key={c.id} data-column={c.id} className="px-3 py-1.5 align-middle" style={{ width: c.size, maxWidth: c.size }}>
                  {c.cell(row)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

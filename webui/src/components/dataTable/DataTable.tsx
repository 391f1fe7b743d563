import {
  flexRender,
  getCoreRowModel,
  useReactTable,
  type ColumnDef,
  type Row,
  type RowSelectionState,
} from "@tanstack/react-table";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from "react";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { ShortcutBadge } from "../ShortcutBadge";
import { Button, CenteredSpinner, Spinner, Tooltip, cn } from "../ui";
import { useInfiniteScroll, type InfiniteScrollOptions } from "./useInfiniteScroll";
import { useColumnDrag, useStoredColumnSizing, useStoredScrollOffset } from "./useTablePersistence";

export const ROW_HEIGHT = 35;
export const ROW_OVERSCAN = 10;
const SELECT_COLUMN_WIDTH = 20;

export interface DataTableHandle {
  scrollToTop(): void;
}

export interface DataTableProps<T> {
  // Unique within the page; names the state kept in the tab.
  tableId: string;
  data: T[];
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  columns: ColumnDef<T, any>[];
  getRowId: (row: T) => string;
  onRowClick?: (row: T, e: React.MouseEvent | React.KeyboardEvent) => void;
  highlightedId?: string;
  selection?: "single" | "multiple";
  selectionActions?: (rows: T[], clear: () => void) => ReactNode;
  isLoading?: boolean;
  emptyText?: ReactNode;
  infinite?: InfiniteScrollOptions;
  endOfData?: { show: boolean; term?: string; onReload?: () => void; reloading?: boolean };
  fillLastColumn?: boolean;
  handle?: Ref<DataTableHandle>;
  className?: string;
}

// A virtualised table whose column widths and scroll offset live in the tab.
export function DataTable<T>(props: DataTableProps<T>) {
  const { tableId, data, columns, getRowId, onRowClick, highlightedId, selection, isLoading, infinite, fillLastColumn = true } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [rowSelection, setRowSelection] = useState<RowSelectionState>({});
  const [resizing, setResizing] = useState(false);
  const [columnSizing, setColumnSizing] = useStoredColumnSizing(tableId, resizing);
  const [columnDrag, setColumnDrag] = useColumnDrag();
  const [width, setWidth] = useState(0);
  const { visible, onScroll: storeOffset } = useStoredScrollOffset(tableId, scroller);

  // The table model is rebuilt on every render; it is not memoised by the compiler.
  // eslint-disable-next-line react-hooks/incompatible-library
  const table = useReactTable({
    data,
    columns,
    getRowId: (row) => getRowId(row),
    getCoreRowModel: getCoreRowModel(),
    columnResizeMode: "onChange",
    enableRowSelection: !!selection,
    enableMultiRowSelection: selection === "multiple",
    state: { columnSizing, columnSizingInfo: columnDrag, rowSelection },
    onColumnSizingChange: setColumnSizing,
    onColumnSizingInfoChange: setColumnDrag,
    onRowSelectionChange: setRowSelection,
  });
  const resizingNow = !!table.getState().columnSizingInfo.isResizingColumn;
  useEffect(() => setResizing(resizingNow), [resizingNow]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const rows = table.getRowModel().rows;
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: ROW_OVERSCAN,
  });
  const totalHeight = virtualizer.getTotalSize();
  const { onScroll: trackScroll, marker } = useInfiniteScroll(scroller, rows.length, totalHeight, infinite);

  useImperativeHandle(props.handle, () => ({ scrollToTop: () => scroller.current?.scrollTo({ top: 0 }) }), []);

  const leafColumns = table.getVisibleLeafColumns();
  const naturalWidth = leafColumns.reduce((sum, c) => sum + c.getSize(), 0) + (selection ? SELECT_COLUMN_WIDTH : 0);
  const extra = fillLastColumn && width > naturalWidth ? width - naturalWidth : 0;
  const widthOf = (index: number, size: number) => (index === leafColumns.length - 1 ? size + extra : size);
  const rowWidth = naturalWidth + extra;

  const frame = useRef(0);
  const handleScroll = () => {
    const el = scroller.current;
    if (!el) return;
    trackScroll(el);
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => storeOffset(el.scrollTop));
  };

  const selected = table.getSelectedRowModel().rows.map((r) => r.original);
  const clearSelection = () => setRowSelection({});

  return (
    <div className={cn("relative flex h-full min-h-0 flex-col", props.className)} data-testid={`table-${tableId}`}>
      <div
        ref={scroller}
        onScroll={handleScroll}
        role="table"
        aria-rowcount={rows.length}
        className={cn("min-h-0 flex-1 overflow-auto", !visible && "invisible")}
      >
        <div role="rowgroup" className="sticky top-0 z-10 flex border-b border-border bg-panel text-xs font-medium text-muted" style={{ width: rowWidth }}>
          {table.getHeaderGroups().map((group) => (
            <div role="row" key={group.id} className="flex">
              {selection && <div style={{ width: SELECT_COLUMN_WIDTH }} />}
              {group.headers.map((header, i) => (
                <div
                  role="columnheader"
                  key={header.id}
                  className="relative flex h-8 items-center truncate px-2"
                  style={{ width: widthOf(i, header.getSize()) }}
                >
                  {header.isPlaceholder ? null : flexRender(header.column.columnDef.header, header.getContext())}
                  {header.column.getCanResize() && (
                    // A pointer-only grip; widths are not changed from the keyboard.
                    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
                    <div
                      role="separator"
                      aria-label={`Resize ${header.column.id}`}
                      onMouseDown={header.getResizeHandler()}
                      onTouchStart={header.getResizeHandler()}
                      onDoubleClick={() => header.column.resetSize()}
                      className={cn(
                        "absolute right-0 top-0 h-full w-1.5 cursor-col-resize select-none hover:bg-accent/50",
                        header.column.getIsResizing() && "bg-accent",
                      )}
                    />
                  )}
                </div>
              ))}
            </div>
          ))}
        </div>
        <div role="rowgroup" className="relative" style={{ height: totalHeight, width: rowWidth }}>
          {virtualizer.getVirtualItems().map((item) => (
            <TableRow
              key={rows[item.index].id}
              row={rows[item.index]}
              top={item.start}
              striped={item.index % 2 === 1}
              highlighted={highlightedId !== undefined && rows[item.index].id === highlightedId}
              selection={!!selection}
              widthOf={widthOf}
              onClick={onRowClick}
            />
          ))}
          {/* Across the whole width: a table scrolled sideways still sees it. */}
          {infinite && <div ref={marker} aria-hidden className="pointer-events-none absolute inset-x-0 h-px" />}
        </div>
        {infinite?.isLoadingNext && (
          <div className="flex items-center justify-center gap-2 py-3 text-sm text-muted">
            <Spinner /> Loading more messages...
          </div>
        )}
        <EndOfData {...props} rowCount={rows.length} />
      </div>
      {isLoading && rows.length === 0 && (
        <div className="absolute inset-0">
          <CenteredSpinner debounce />
        </div>
      )}
      {!isLoading && rows.length === 0 && (
        <div className="absolute inset-x-0 top-16 text-center text-sm text-muted">{props.emptyText ?? "No data available"}</div>
      )}
      {selected.length > 0 && (
        <div className="flex items-center gap-3 border-t border-border bg-panel px-3 py-2 text-sm" data-testid="selection-bar">
          <span>{selected.length} selected</span>
          <Button size="sm" variant="ghost" onClick={clearSelection}>
            Deselect All
          </Button>
          <div className="flex-1" />
          {props.selectionActions?.(selected, clearSelection)}
        </div>
      )}
    </div>
  );
}

function TableRow<T>({ row, top, striped, highlighted, selection, widthOf, onClick }: {
  row: Row<T>;
  top: number;
  striped: boolean;
  highlighted: boolean;
  selection: boolean;
  widthOf: (index: number, size: number) => number;
  onClick?: (row: T, e: React.MouseEvent | React.KeyboardEvent) => void;
}) {
  const isSelected = row.getIsSelected();
  const toggle = (e: React.SyntheticEvent) => {
    e.stopPropagation();
    row.toggleSelected();
  };
  return (
    <div
      role="row"
      aria-selected={selection ? isSelected : undefined}
      data-highlighted={highlighted || undefined}
      tabIndex={onClick ? 0 : -1}
      onClick={onClick ? (e) => onClick(row.original, e) : undefined}
      onKeyDown={onClick ? (e) => e.key === "Enter" && e.target === e.currentTarget && onClick(row.original, e) : undefined}
      className={cn(
        "group absolute left-0 flex items-center border-l-2 border-transparent text-sm",
        striped && "bg-raised/40",
        isSelected && "bg-accent/15",
        highlighted && "border-l-accent",
        onClick && "cursor-pointer hover:bg-raised",
      )}
      style={{ top, height: ROW_HEIGHT, width: "100%" }}
    >
      {selection && (
        <div style={{ width: SELECT_COLUMN_WIDTH }} className="flex justify-center">
          <input
            type="checkbox"
            aria-label="Select row"
            checked={isSelected}
            onChange={() => undefined}
            onClick={toggle}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                toggle(e);
              }
            }}
            className={cn("h-3.5 w-3.5", !isSelected && "opacity-0 group-hover:opacity-100 focus:opacity-100")}
          />
        </div>
      )}
      {row.getVisibleCells().map((cell, i) => (
        <div role="cell" key={cell.id} className="truncate px-2" style={{ width: widthOf(i, cell.column.getSize()) }}>
          {flexRender(cell.column.columnDef.cell, cell.getContext())}
        </div>
      ))}
    </div>
  );
}

function EndOfData<T>({ endOfData, infinite, isLoading, rowCount }: DataTableProps<T> & { rowCount: number }) {
  if (!endOfData?.show || infinite?.hasNextPage || infinite?.isLoadingNext || isLoading || rowCount === 0) return null;
  const term = endOfData.term ?? "data";
  return (
    <div className="flex flex-col items-center gap-2 py-4 text-sm text-muted">
      <span>You&apos;ve reached the end of the {term}</span>
      {endOfData.onReload && (
        <>
          <HotkeyBinding hotkey="Meta+." description={`Load more ${term}`} global enabledInInputs onPress={() => endOfData.onReload?.()} />
          <Tooltip content={<ShortcutBadge label={`Load more ${term}`} hotkey="Meta+." />}>
            <Button size="sm" onClick={endOfData.onReload} disabled={endOfData.reloading}>
              {endOfData.reloading && <Spinner size={12} />}
              Try to load more {term}
            </Button>
          </Tooltip>
        </>
      )}
    </div>
  );
}

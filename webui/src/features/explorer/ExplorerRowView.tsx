import { memo } from "react";
import { IconChevronDown, IconChevronRight } from "@/components/icons";
import { Spinner, cn } from "@/components/ui";
import { useEntryDrag } from "./dnd";
import { EntryIcon } from "./EntryIcon";
import type { ExplorerEntry, ExplorerRow, SectionKey } from "./model";

interface RowProps {
  row: ExplorerRow;
  top: number;
  height: number;
  selected: boolean;
  active: boolean;
  onToggleSection: (k: SectionKey) => void;
  onClick: (entry: ExplorerEntry, e: React.MouseEvent) => void;
  onDoubleClick: (entry: ExplorerEntry) => void;
  onContextMenu: (entry: ExplorerEntry, e: React.MouseEvent) => void;
}

// Rows re-render only when their own props change, not on every scroll step.
export const ExplorerRowView = memo(function ExplorerRowView(props: RowProps) {
  const { row, top, height } = props;
  const style = { top, height };
  if (row.kind === "header") {
    return (
      <button
        type="button"
        style={style}
        aria-expanded={row.expanded}
        disabled={!row.toggleable}
        data-testid={`section-${row.section}`}
        onClick={() => props.onToggleSection(row.section)}
        className="absolute inset-x-0 flex items-center gap-1 px-2 text-[11px] font-semibold uppercase tracking-wide text-muted hover:text-fg"
      >
        {row.expanded ? <IconChevronDown width={12} height={12} /> : <IconChevronRight width={12} height={12} />}
        <span>{row.label}</span>
        <span className="font-normal tabular-nums" data-testid="section-count">
          {row.count}
        </span>
        {row.loading && <Spinner size={10} />}
      </button>
    );
  }
  if (row.kind === "placeholder") {
    return (
      <div style={style} className="absolute inset-x-0 flex items-center whitespace-pre pl-7 text-xs italic text-muted" data-testid="explorer-placeholder">
        {row.text}
      </div>
    );
  }
  return <EntryRow {...props} entry={row.entry} indent={row.section !== undefined} />;
});

function EntryRow({ entry, indent, top, height, selected, active, onClick, onDoubleClick, onContextMenu }: RowProps & { entry: ExplorerEntry; indent: boolean }) {
  const { attributes, listeners, setNodeRef, isDragging } = useEntryDrag(entry);
  return (
    <div
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      role="treeitem"
      aria-selected={selected}
      data-testid="explorer-entry"
      data-entry-id={entry.id}
      data-active={active || undefined}
      style={{ top, height }}
      onClick={(e) => onClick(entry, e)}
      onDoubleClick={() => onDoubleClick(entry)}
      onContextMenu={(e) => onContextMenu(entry, e)}
      onKeyDown={(e) => e.key === "Enter" && onDoubleClick(entry)}
      tabIndex={0}
      className={cn(
        "absolute inset-x-0 flex cursor-pointer select-none items-center gap-1.5 pr-2 text-[13px] outline-none",
        indent ? "pl-6" : "pl-2",
        selected ? "bg-accent/20" : "hover:bg-raised",
        active && "text-accent",
        isDragging && "opacity-50",
      )}
    >
      <EntryIcon kind={entry.icon} />
      <span className="min-w-0 flex-1 truncate">{entry.label}</span>
      {entry.note && <span className="shrink-0 font-mono text-[10px] text-muted">{entry.note}</span>}
    </div>
  );
}

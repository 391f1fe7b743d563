import type { MouseEvent } from "react";
import { cn } from "@/components/ui";
import { NATIVE_MENU_MARKER } from "@/lib/contextMenu";
import { formatBytes } from "@/lib/notation/byteSize";
import type { ObjectDTO } from "./model";

// One object of the grid: icon, name (up to three lines) and size.
export function ObjectTile({ object, selected, onClick, onContextMenu }: {
  object: ObjectDTO;
  selected: boolean;
  onClick: (e: MouseEvent) => void;
  onContextMenu: (e: MouseEvent) => void;
}) {
  return (
    <button
      type="button"
      data-testid="os-tile"
      aria-pressed={selected}
      {...{ [NATIVE_MENU_MARKER]: "" }}
      data-state={selected ? "selected" : "idle"}
      className={cn(
        "flex h-[120px] w-[130px] flex-col items-center justify-center gap-1 rounded-md border p-2 text-xs",
        selected ? "border-accent bg-accent/10" : "border-border",
      )}
      onClick={onClick}
      onContextMenu={onContextMenu}
    >
      <svg aria-hidden viewBox="0 0 24 24" className="h-8 w-8 shrink-0 text-muted" fill="none" stroke="currentColor" strokeWidth="1.5">
        <path d="M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8z" />
        <path d="M14 3v5h5" />
      </svg>
      <span className="line-clamp-3 break-all text-center">{object.name}</span>
      <span className="text-muted">{formatBytes(object.size)}</span>
    </button>
  );
}

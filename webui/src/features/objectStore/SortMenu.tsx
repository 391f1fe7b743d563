import * as Popover from "@radix-ui/react-popover";
import { useRef, useState } from "react";
import { IconCheck } from "@/components/icons";
import { Button, cn } from "@/components/ui";
import { parseSortKey, SORT_FIELDS, sortKey, type SortDirection, type SortField, type SortKey } from "./model";

const ARROW: Record<SortDirection, string> = { asc: "↑", desc: "↓" };
const DIRECTION_NAME: Record<SortDirection, string> = { asc: "ascending", desc: "descending" };

// The sort button and its "Sort by" menu. A direction button inside an entry
// picks the direction the entry's click then sorts by; a click elsewhere on
// the entry sorts ascending.
export function SortMenu({ value, onChange }: { value: SortKey; onChange: (key: SortKey) => void }) {
  const [open, setOpen] = useState(false);
  const chosenDirection = useRef<SortDirection | undefined>(undefined);
  const current = parseSortKey(value);
  const currentLabel = SORT_FIELDS.find((f) => f.field === current.field)?.label ?? "";
  const choose = (field: SortField) => {
    onChange(sortKey(field, chosenDirection.current ?? "asc"));
    setOpen(false);
  };
  return (
    <Popover.Root
      open={open}
      onOpenChange={(next) => {
        if (next) chosenDirection.current = undefined;
        setOpen(next);
      }}
    >
      <Popover.Trigger asChild>
        <Button size="sm" variant="ghost" aria-label={`Sort by ${currentLabel} ${DIRECTION_NAME[current.direction]}`} data-testid="os-sort">
          <span aria-hidden>{ARROW[current.direction]}</span> {currentLabel}
        </Button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={4} role="menu" aria-label="Sort by" className="z-50 w-56 rounded-md border border-border bg-panel p-1 text-sm shadow-lg">
          <div className="px-2 py-1 text-xs font-semibold text-muted">Sort by</div>
          {SORT_FIELDS.map(({ field, label }) => {
            const isCurrent = field === current.field;
            return (
              <div
                key={field}
                role="menuitemradio"
                aria-checked={isCurrent}
                tabIndex={0}
                className="flex cursor-default items-center gap-2 rounded px-2 py-1.5 hover:bg-raised focus-visible:bg-raised focus-visible:outline-none"
                onClick={() => choose(field)}
                onKeyDown={(e) => {
                  if (e.key !== "Enter" && e.key !== " ") return;
                  e.preventDefault();
                  choose(field);
                }}
              >
                <IconCheck className={cn("h-3.5 w-3.5 shrink-0", !isCurrent && "invisible")} aria-hidden />
                <span className="flex-1">{label}</span>
                {(["asc", "desc"] as const).map((direction) => (
                  <button
                    key={direction}
                    type="button"
                    aria-label={`${label} ${DIRECTION_NAME[direction]}`}
                    aria-pressed={isCurrent && current.direction === direction}
                    className={cn(
                      "h-5 w-5 rounded text-xs text-muted hover:bg-border/60 hover:text-fg",
                      isCurrent && current.direction === direction && "bg-accent/20 text-fg",
                    )}
                    onClick={() => {
                      chosenDirection.current = direction;
                    }}
                  >
                    {ARROW[direction]}
                  </button>
                ))}
              </div>
            );
          })}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

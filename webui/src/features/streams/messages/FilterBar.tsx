import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { Button, Input, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/features/hotkeys/HotkeyBinding";
import { formatDateTime } from "@/lib/notation/dateTime";
import type { Params } from "@/features/workspace/model";
import { activeFilters, FILTER_LABELS, filterError, withFilter, without, type FilterId } from "./model";

const FILTER_IDS: FilterId[] = ["subject", "sequence", "date"];

const pad = (n: number) => String(n).padStart(2, "0");
// The local date and time of an ISO timestamp (now without one), as the inputs take them.
function localParts(iso: string | undefined) {
  const d = iso ? new Date(iso) : new Date();
  return {
    date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
    time: `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`,
  };
}

function FilterEditor({ id, initial, onSave }: { id: FilterId; initial: string | undefined; onSave: (value: string) => void }) {
  const [text, setText] = useState(initial ?? "");
  const [parts, setParts] = useState(() => localParts(initial));
  const [touched, setTouched] = useState(false);
  const value = id === "date" ? (parts.date ? new Date(`${parts.date}T${parts.time || "00:00:00"}`).toISOString() : "") : text;
  const error = filterError(id, value);
  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (!error) onSave(value);
      }}
    >
      <label className="text-xs font-semibold" htmlFor={`filter-${id}`}>
        {FILTER_LABELS[id]}
      </label>
      {id === "date" ? (
        <>
          <Input id="filter-date" type="date" aria-label="Date" value={parts.date} onChange={(e) => (setTouched(true), setParts({ ...parts, date: e.target.value }))} />
          <Input type="time" step={1} aria-label="Time" value={parts.time} onChange={(e) => (setTouched(true), setParts({ ...parts, time: e.target.value }))} />
          <span className="text-xs text-muted">Your local timezone gets used</span>
        </>
      ) : (
        <Input id={`filter-${id}`} autoFocus value={text} onChange={(e) => (setTouched(true), setText(e.target.value))} />
      )}
      {touched && error && <span className="text-xs text-danger">{error}</span>}
      <Button type="submit" size="sm" variant="primary" disabled={!!error}>
        Save
      </Button>
    </form>
  );
}

function chipText(id: FilterId, value: string) {
  if (id === "date") return formatDateTime(value, { precise: true });
  return value;
}

// The filters of history mode: a menu of the filters not yet active, and a chip
// per active filter that edits or removes it.
export function FilterBar({ params, setParams, enabled }: { params: Params; setParams: (update: (old: Params) => Params) => void; enabled: boolean }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const filters = activeFilters(params);
  const adding = params.filterToAdd as FilterId | undefined;
  const [editing, setEditing] = useState<FilterId>();
  const open = editing ?? adding;
  const shown = FILTER_IDS.filter((f) => filters[f] !== undefined || f === adding);
  const close = () => {
    setEditing(undefined);
    if (adding) setParams((p) => without(p, "filterToAdd"));
  };
  const save = (id: FilterId, value: string) => {
    setEditing(undefined);
    setParams((p) => withFilter(p, id, value));
  };
  return (
    <div className="flex flex-wrap items-center gap-2">
      {enabled && <HotkeyBinding hotkey="f" description="Open Filters" onPress={() => setMenuOpen(true)} />}
      <Popover.Root open={menuOpen} onOpenChange={setMenuOpen}>
        <Tooltip content={enabled ? "Open Filters" : "Filters only available when realtime mode is disabled"}>
          <Popover.Trigger asChild>
            <Button size="sm" variant="ghost" aria-label="Open Filters" disabled={!enabled}>
              ⛃ Filters
            </Button>
          </Popover.Trigger>
        </Tooltip>
        <Popover.Portal>
          <Popover.Content align="start" sideOffset={4} onCloseAutoFocus={(e) => e.preventDefault()} className="z-50 w-52 rounded-md border border-border bg-panel p-1 text-sm shadow-lg">
            <div className="px-2 py-1 text-xs font-semibold text-muted">Filters</div>
            {FILTER_IDS.filter((f) => filters[f] === undefined).map((f) => (
              <button
                key={f}
                role="menuitem"
                className="block w-full rounded px-2 py-1.5 text-left hover:bg-raised"
                onClick={() => {
                  setMenuOpen(false);
                  setParams((p) => ({ ...p, filterToAdd: f }));
                }}
              >
                {FILTER_LABELS[f]}
              </button>
            ))}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      {enabled &&
        shown.map((f) => (
          <Popover.Root key={f} open={open === f} onOpenChange={(o) => (o ? setEditing(f) : close())}>
            <span className="flex items-center rounded-full border border-border bg-raised text-xs" data-testid="filter-chip">
              <Popover.Trigger asChild>
                <button type="button" className="px-2 py-0.5">
                  {FILTER_LABELS[f]}: {filters[f] !== undefined ? chipText(f, filters[f]) : ""}
                </button>
              </Popover.Trigger>
              <button type="button" aria-label={`Remove ${FILTER_LABELS[f]} filter`} className="pr-2 text-muted" onClick={() => setParams((p) => withFilter(p, f, undefined))}>
                ×
              </button>
            </span>
            <Popover.Portal>
              <Popover.Content align="start" sideOffset={4} onFocusOutside={(e) => e.preventDefault()} className="z-50 w-64 rounded-md border border-border bg-panel p-3 shadow-lg">
                <FilterEditor id={f} initial={filters[f]} onSave={(v) => save(f, v)} />
              </Popover.Content>
            </Popover.Portal>
          </Popover.Root>
        ))}
      {enabled && Object.keys(filters).length > 0 && (
        <Button size="sm" variant="ghost" onClick={() => setParams((p) => without(p, "activeFilterDetails", "filterToAdd"))}>
          Clear All Filters
        </Button>
      )}
    </div>
  );
}

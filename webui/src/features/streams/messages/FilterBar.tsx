import * as Popover from "@radix-ui/react-popover";
import { useEffect, useState } from "react";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { Button, Input, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { formatDateTime } from "@/lib/notation/dateTime";
import type { Params } from "@/workspace/model";
import { FilterMenu } from "./filterSets/FilterMenu";
import { ManageFilterSetsDialog } from "./filterSets/ManageFilterSetsDialog";
import { appliedSet, detailsAfterListChange, type ActiveFilterDetails, type FilterSetDTO } from "./filterSets/model";
import { SaveFilterSetDialog } from "./filterSets/SaveFilterSetDialog";
import { FILTER_LABELS, type FilterId } from "./filters";
import { activeFilters, filterError, withDetails, withFilter, without } from "./model";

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

type Dialogs = "save" | "manage" | undefined;

// The filters of history mode: a searchable menu of the filters not yet
// active and of the saved filter sets, a chip per active filter that edits or
// removes it, and saving the active filters as a set.
export function FilterBar({ id, stream, params, setParams, enabled, sets }: {
  id: string;
  stream: string;
  params: Params;
  setParams: (update: (old: Params) => Params) => void;
  enabled: boolean;
  sets: FilterSetDTO[] | undefined;
}) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [dialog, setDialog] = useState<Dialogs>();
  const filters = activeFilters(params, sets);
  const details = params.activeFilterDetails as ActiveFilterDetails | undefined;
  const adding = params.filterToAdd as FilterId | undefined;
  const [editing, setEditing] = useState<FilterId>();
  const open = editing ?? adding;
  const shown = FILTER_IDS.filter((f) => filters[f] !== undefined || f === adding);
  const hasChips = Object.keys(filters).length > 0;
  const close = () => {
    setEditing(undefined);
    if (adding) setParams((p) => without(p, "filterToAdd"));
  };
  const save = (f: FilterId, value: string) => {
    setEditing(undefined);
    setParams((p) => withFilter(p, f, value, sets));
  };
  const apply = (set: FilterSetDTO) => setParams((p) => withDetails(without(p, "filterToAdd"), appliedSet(set)));
  const clearAll = () => setParams((p) => without(p, "activeFilterDetails", "filterToAdd"));

  // A set that left the list takes its saved filters with it; unsaved changes stay.
  useEffect(() => {
    if (!sets) return;
    const next = detailsAfterListChange(details, sets);
    if (next !== details) setParams((p) => withDetails(p, next));
  }, [sets, details, setParams]);

  return (
    <div className="flex flex-wrap items-center gap-2">
      {enabled && <HotkeyBinding hotkey="f" description="Open Filters" onPress={() => setMenuOpen(true)} />}
      {enabled && hasChips && <HotkeyBinding hotkey="Meta+s" description="Save Filter Set" onPress={() => setDialog("save")} />}
      {enabled && hasChips && <HotkeyBinding hotkey="Meta+Shift+x" description="Clear All Filters" onPress={clearAll} />}
      <Popover.Root open={menuOpen} onOpenChange={setMenuOpen}>
        <Tooltip content={enabled ? <ShortcutBadge label="Open Filters" hotkey="f" /> : "Filters only available when realtime mode is disabled"}>
          <Popover.Trigger asChild>
            <Button size="sm" variant="ghost" aria-label="Open Filters" disabled={!enabled}>
              ⛃ Filters
            </Button>
          </Popover.Trigger>
        </Tooltip>
        <Popover.Portal>
          <Popover.Content align="start" sideOffset={4} onCloseAutoFocus={(e) => e.preventDefault()} className="z-50 w-64 rounded-md border border-border bg-panel p-1 text-sm shadow-lg">
            <FilterMenu
              available={FILTER_IDS.filter((f) => filters[f] === undefined)}
              sets={sets ?? []}
              onAddFilter={(f) => {
                setMenuOpen(false);
                setParams((p) => ({ ...p, filterToAdd: f }));
              }}
              onApplySet={(set) => {
                setMenuOpen(false);
                apply(set);
              }}
              onManage={() => {
                setMenuOpen(false);
                setDialog("manage");
              }}
            />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      {enabled && details?.type === "filterSet" && (
        <AppliedSetBadge set={sets?.find((s) => s.id === details.filterSetId)} unsaved={details.state === "unsaved"} />
      )}
      {enabled &&
        shown.map((f) => (
          <Popover.Root key={f} open={open === f} onOpenChange={(o) => (o ? setEditing(f) : close())}>
            <span className="flex items-center rounded-full border border-border bg-raised text-xs" data-testid="filter-chip">
              <Popover.Trigger asChild>
                <button type="button" className="px-2 py-0.5">
                  {FILTER_LABELS[f]}: {filters[f] !== undefined ? chipText(f, filters[f]) : ""}
                </button>
              </Popover.Trigger>
              <button type="button" aria-label={`Remove ${FILTER_LABELS[f]} filter`} className="pr-2 text-muted" onClick={() => setParams((p) => withFilter(p, f, undefined, sets))}>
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
      {enabled && hasChips && (
        <>
          <Tooltip content={<ShortcutBadge label="Save Filter Set" hotkey="Meta+s" />}>
            <Button size="sm" variant="ghost" onClick={() => setDialog("save")}>
              Save Filter Set
            </Button>
          </Tooltip>
          <Tooltip content={<ShortcutBadge label="Clear All Filters" hotkey="Meta+Shift+x" />}>
            <Button size="sm" variant="ghost" onClick={clearAll}>
              Clear All Filters
            </Button>
          </Tooltip>
        </>
      )}
      {dialog === "save" && (
        <SaveFilterSetDialog
          id={id}
          stream={stream}
          sets={sets ?? []}
          appliedSetId={details?.type === "filterSet" ? details.filterSetId : undefined}
          filters={filters}
          onClose={() => setDialog(undefined)}
          onSaved={(set) => {
            setDialog(undefined);
            apply(set);
          }}
        />
      )}
      {dialog === "manage" && (
        <ManageFilterSetsDialog
          id={id}
          stream={stream}
          sets={sets ?? []}
          onClose={() => setDialog(undefined)}
          onApply={(set) => {
            setDialog(undefined);
            apply(set);
          }}
        />
      )}
    </div>
  );
}

function AppliedSetBadge({ set, unsaved }: { set: FilterSetDTO | undefined; unsaved: boolean }) {
  if (!set) return null;
  return (
    <span className="rounded-md border border-accent/50 px-2 py-0.5 text-xs" data-testid="applied-filter-set">
      {set.name}
      {unsaved && <span className="ml-1 text-amber-500">(unsaved)</span>}
    </span>
  );
}

import { useState } from "react";
import { Dialog } from "@/components/Dialog";
import { Button, Input, Spinner, useSingleFlight } from "@/components/ui";
import type { Filters } from "../filters";
import { bodyOf, filterSetFailure, useFilterSetMutations } from "./api";
import { filterSetNameError, MAX_NAME_LENGTH, SCOPES, SCOPE_LABELS, selectableSets, sortByScope, type FilterSetDTO, type FilterSetScope } from "./model";
import { SetPicker } from "./SetPicker";

function scopeHint(scope: FilterSetScope, stream: string) {
  if (scope === "stream") return `Only for this stream (${stream})`;
  if (scope === "connection") return "All streams in this connection";
  return "All connections and streams";
}

function ModeChoice({ mode, onChange }: { mode: "new" | "existing"; onChange: (m: "new" | "existing") => void }) {
  return (
    <div className="flex flex-col gap-2 text-sm" role="radiogroup" aria-label="Save as">
      {(
        [
          ["new", "Create new filter set"],
          ["existing", "Use existing filter set"],
        ] as const
      ).map(([value, label]) => (
        <label key={value} className="flex items-center gap-2">
          <input type="radio" name="save-mode" checked={mode === value} onChange={() => onChange(value)} />
          {label}
        </label>
      ))}
    </div>
  );
}

function NewSetFields({ name, setName, scope, setScope, stream }: {
  name: string;
  setName: (n: string) => void;
  scope: FilterSetScope;
  setScope: (s: FilterSetScope) => void;
  stream: string;
}) {
  return (
    <>
      <div className="flex flex-col gap-1.5">
        <label htmlFor="filter-set-name" className="text-sm font-medium">
          Name
        </label>
        <Input id="filter-set-name" autoFocus maxLength={MAX_NAME_LENGTH} placeholder="Enter filter set name" value={name} onChange={(e) => setName(e.target.value)} />
        {name !== "" && filterSetNameError(name) && <span className="text-xs text-danger">{filterSetNameError(name)}</span>}
      </div>
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-1.5 text-sm font-medium">Scope</legend>
        {SCOPES.map((s) => (
          <label key={s} className="flex items-start gap-2 text-sm">
            <input type="radio" name="filter-set-scope" className="mt-1" checked={scope === s} onChange={() => setScope(s)} aria-label={SCOPE_LABELS[s]} />
            <span className="flex flex-col">
              <span className="font-medium">{SCOPE_LABELS[s]}</span>
              <span className="text-xs text-muted">{scopeHint(s, stream)}</span>
            </span>
          </label>
        ))}
      </fieldset>
    </>
  );
}

// Saves the active filters as a new set or into an existing one; the saved set
// is then applied.
export function SaveFilterSetDialog({ id, stream, sets, appliedSetId, filters, onSaved, onClose }: {
  id: string;
  stream: string;
  sets: FilterSetDTO[];
  appliedSetId: string | undefined;
  filters: Filters;
  onSaved: (set: FilterSetDTO) => void;
  onClose: () => void;
}) {
  const choices = sortByScope(selectableSets(sets, id));
  const [mode, setMode] = useState<"new" | "existing">(appliedSetId && choices.length > 0 ? "existing" : "new");
  const [name, setName] = useState("");
  const [scope, setScope] = useState<FilterSetScope>("stream");
  const [existing, setExisting] = useState(appliedSetId && choices.some((s) => s.id === appliedSetId) ? appliedSetId : undefined);
  const { create, update } = useFilterSetMutations(id, stream);
  // The button and Enter share one request at a time: a second press while
  // the first is on its way would store the set twice.
  const [saving, once] = useSingleFlight();
  const failure = create.error ?? update.error;
  const ready = mode === "new" ? filterSetNameError(name) === undefined : existing !== undefined;

  const save = () =>
    once(() => {
      if (!ready) return;
      const done = { onSuccess: (set: FilterSetDTO) => onSaved(set) };
      if (mode === "new") return create.mutateAsync({ name: name.trim(), scope, filters }, done).catch(() => undefined);
      const setId = choices.find((s) => s.id === existing)?.id;
      if (!setId) return;
      // The filters go into the set as stored at the click: a name another
      // window gave it since the list was read stays.
      const change = (current: FilterSetDTO) => ({ ...bodyOf(current), filters, connection_id: id });
      return update.mutateAsync({ setId, change }, done).catch(() => undefined);
    });

  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Save Filter Set"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={!ready || saving} onClick={save}>
            {saving && <Spinner size={12} />}
            Save Filter Set
          </Button>
        </>
      }
    >
      <form
        className="flex flex-col gap-4"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        {choices.length > 0 && <ModeChoice mode={mode} onChange={setMode} />}
        {mode === "new" ? (
          <NewSetFields name={name} setName={setName} scope={scope} setScope={setScope} stream={stream} />
        ) : (
          <div className="flex flex-col gap-1.5">
            <label htmlFor="existing-filter-set" className="text-sm font-medium">
              Select Existing Filter Set
            </label>
            <SetPicker sets={choices} value={existing} onChange={setExisting} />
          </div>
        )}
        {failure && <p className="text-sm text-danger">Could not save the filter set: {filterSetFailure(failure, "no error details")}</p>}
      </form>
    </Dialog>
  );
}

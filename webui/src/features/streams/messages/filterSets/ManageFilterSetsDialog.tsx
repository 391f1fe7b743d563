import { useState } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { Dialog } from "@/components/Dialog";
import { IconChevronDown, IconChevronRight, IconTrash } from "@/components/icons";
import { Button, Input, useSingleFlight } from "@/components/ui";
import { formatDateTime } from "@/lib/notation/dateTime";
import { applyEdits } from "@/lib/edits";
import { bodyOf, filterSetFailure, useFilterSetMutations } from "./api";
import { EMPTY_VALUE_TEXT, filterLines, filterSetNameError, SCOPES, SCOPE_LABELS, scopeLabel, sortByScopeAndName, type FilterSetDTO, type FilterSetScope } from "./model";

function FilterList({ set }: { set: FilterSetDTO }) {
  const lines = filterLines(set.filters);
  if (lines.length === 0) return <p className="text-xs text-muted">No filters configured</p>;
  return (
    <dl className="grid grid-cols-[8rem_1fr] gap-x-3 gap-y-1 text-xs">
      {lines.map((l) => (
        <div key={l.id} className="contents">
          <dt className="text-muted">{l.label}</dt>
          <dd className="font-mono">{l.value === undefined || l.value === "" ? EMPTY_VALUE_TEXT[l.id] : l.id === "date" ? formatDateTime(l.value, { precise: true }) : l.value}</dd>
        </div>
      ))}
    </dl>
  );
}

function RenameForm({ id, stream, set, onDone }: { id: string; stream: string; set: FilterSetDTO; onDone: () => void }) {
  // The name and scope as the form opened; the list may refresh meanwhile.
  const [start] = useState(() => ({ name: set.name, scope: set.scope }));
  const [name, setName] = useState(start.name);
  const [scope, setScope] = useState<FilterSetScope>(start.scope);
  const { update } = useFilterSetMutations(id, stream);
  const invalid = filterSetNameError(name);
  // Enter and the button share one request at a time.
  const [saving, once] = useSingleFlight();
  // The name and scope the user changed, on top of the set as stored at the
  // click: filters another window saved into it since stay.
  const change = (current: FilterSetDTO) => ({ ...bodyOf(current), ...applyEdits(start, { name: name.trim(), scope }, { name: current.name, scope: current.scope }) });
  const save = () =>
    once(() => {
      if (invalid) return;
      return update.mutateAsync({ setId: set.id, change }, { onSuccess: onDone }).catch(() => undefined);
    });
  return (
    <div className="flex flex-1 flex-col gap-1">
      <div className="flex items-center gap-2">
        <Input
          autoFocus
          aria-label="Filter set name"
          className="h-8"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            else if (e.key === "Escape") onDone();
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
        />
        <select aria-label="Scope" className="h-8 rounded-md border border-border bg-bg px-2 text-sm" value={scope} onChange={(e) => setScope(e.target.value as FilterSetScope)}>
          {SCOPES.map((s) => (
            <option key={s} value={s}>
              {SCOPE_LABELS[s]}
            </option>
          ))}
        </select>
        <Button size="sm" variant="primary" disabled={!!invalid || saving} onClick={save}>
          Save
        </Button>
        <Button size="sm" onClick={onDone}>
          Cancel
        </Button>
      </div>
      {invalid && <span className="text-xs text-danger">{invalid}</span>}
      {update.error && <span className="text-xs text-danger">{filterSetFailure(update.error, "no error details")}</span>}
    </div>
  );
}

function SetRow({ id, stream, set, renaming, setRenaming, onApply, onDelete }: {
  id: string;
  stream: string;
  set: FilterSetDTO;
  renaming: boolean;
  setRenaming: (on: boolean) => void;
  onApply: () => void;
  onDelete: () => void;
}) {
  const [expanded, setExpanded] = useState(false);
  return (
    <li className="flex flex-col gap-2 rounded-md border border-border p-2" data-testid="filter-set-row">
      <div className="flex items-center gap-2">
        <Button size="icon" variant="ghost" aria-expanded={expanded} aria-label={expanded ? "Collapse" : "Expand"} onClick={() => setExpanded(!expanded)}>
          {expanded ? <IconChevronDown /> : <IconChevronRight />}
        </Button>
        {renaming ? (
          <RenameForm id={id} stream={stream} set={set} onDone={() => setRenaming(false)} />
        ) : (
          <>
            <span className="flex-1 truncate text-sm font-medium">{set.name}</span>
            <span className="rounded-full border border-border bg-raised px-2 py-0.5 text-xs">{scopeLabel(set.scope)}</span>
            <Button size="sm" variant="primary" onClick={onApply}>
              Apply
            </Button>
            <Button size="sm" variant="ghost" aria-label={`Rename ${set.name}`} onClick={() => setRenaming(true)}>
              Rename
            </Button>
            <Button size="icon" variant="ghost" aria-label={`Delete ${set.name}`} onClick={onDelete}>
              <IconTrash />
            </Button>
          </>
        )}
      </div>
      {expanded && (
        <div className="pl-10">
          <FilterList set={set} />
        </div>
      )}
    </li>
  );
}

// The saved filter sets: apply, rename, delete.
export function ManageFilterSetsDialog({ id, stream, sets, onApply, onClose }: {
  id: string;
  stream: string;
  sets: FilterSetDTO[];
  onApply: (set: FilterSetDTO) => void;
  onClose: () => void;
}) {
  const [deleting, setDeleting] = useState<FilterSetDTO>();
  // While a name is edited, Escape ends the edit instead of closing the dialog.
  const [renamingId, setRenamingId] = useState<string>();
  const { remove } = useFilterSetMutations(id, stream);
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()} noEscape={renamingId !== undefined} title="Manage Saved Filter Sets" className="w-[40rem]" footer={<Button onClick={onClose}>Close</Button>}>
      {sets.length === 0 ? (
        <div className="flex flex-col items-center gap-1 py-6 text-center">
          <p className="font-medium">No Saved Filter Sets</p>
          <p className="text-sm text-muted">You haven&apos;t saved any filter sets yet. Create filters on the streams page and save them to manage them here.</p>
        </div>
      ) : (
        <ul className="flex min-h-0 flex-col gap-2 overflow-y-auto">
          {sortByScopeAndName(sets).map((s) => (
            <SetRow
              key={s.id}
              id={id}
              stream={stream}
              set={s}
              renaming={renamingId === s.id}
              setRenaming={(on) => setRenamingId(on ? s.id : undefined)}
              onApply={() => onApply(s)}
              onDelete={() => setDeleting(s)}
            />
          ))}
        </ul>
      )}
      {deleting && (
        <ConfirmDialog
          title="Delete Filter Set"
          text="This action cannot be undone. This will permanently delete the saved filter set."
          confirm="Delete"
          pending={remove.isPending}
          onClose={() => setDeleting(undefined)}
          onConfirm={() => remove.mutateAsync(deleting.id, { onSuccess: () => setDeleting(undefined) })}
        />
      )}
    </Dialog>
  );
}

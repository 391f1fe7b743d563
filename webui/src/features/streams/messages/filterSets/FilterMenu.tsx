import { useMemo, useState } from "react";
import { cn, Input } from "@/components/ui";
import { useFuzzySearch } from "@/lib/fuzzySearch";
import { FILTER_LABELS, type FilterId } from "../filters";
import { scopeLabel, sortByScope, type FilterSetDTO } from "./model";

type Entry =
  | { kind: "manage"; key: string; label: string; scope: string }
  | { kind: "filter"; key: string; label: string; scope: string; filter: FilterId }
  | { kind: "set"; key: string; label: string; scope: string; set: FilterSetDTO };

const SEARCH = { keys: ["label", "scope"], threshold: 0.4 };

function entriesOf(available: FilterId[], sets: FilterSetDTO[]): Entry[] {
  return [
    ...(sets.length > 0 ? [{ kind: "manage" as const, key: "manage", label: "Manage Filter Sets", scope: "" }] : []),
    ...available.map((f) => ({ kind: "filter" as const, key: `filter-${f}`, label: FILTER_LABELS[f], scope: "", filter: f })),
    ...sortByScope(sets).map((s) => ({ kind: "set" as const, key: `set-${s.id}`, label: s.name, scope: s.scope, set: s })),
  ];
}

function Item({ entry, active, onChoose, onHover }: { entry: Entry; active: boolean; onChoose: (e: Entry) => void; onHover: () => void }) {
  return (
    <button
      role="menuitem"
      data-active={active || undefined}
      className={cn("flex w-full items-center justify-between gap-2 rounded px-2 py-1.5 text-left focus:outline-none", active && "bg-raised")}
      onMouseEnter={onHover}
      onClick={() => onChoose(entry)}
    >
      <span className="truncate">{entry.label}</span>
      {entry.kind === "set" && <span className="shrink-0 text-xs text-muted">{scopeLabel(entry.scope)}</span>}
    </button>
  );
}

const GroupTitle = ({ children }: { children: string }) => <div className="px-2 py-1 text-xs font-semibold text-muted">{children}</div>;

// The searchable menu of the filter button: the filters not yet active, the
// saved filter sets and the way to manage them.
export function FilterMenu({ available, sets, onAddFilter, onApplySet, onManage }: {
  available: FilterId[];
  sets: FilterSetDTO[];
  onAddFilter: (id: FilterId) => void;
  onApplySet: (set: FilterSetDTO) => void;
  onManage: () => void;
}) {
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const entries = useMemo(() => entriesOf(available, sets), [available, sets]);
  const found = new Set(useFuzzySearch(entries, query, SEARCH));
  const shown = entries.filter((e) => found.has(e));
  const choose = (e: Entry) => {
    if (e.kind === "manage") onManage();
    else if (e.kind === "filter") onAddFilter(e.filter);
    else onApplySet(e.set);
  };
  const filters = shown.filter((e) => e.kind === "filter");
  const saved = shown.filter((e) => e.kind === "set");
  const manage = shown.find((e) => e.kind === "manage");
  // Shown in this order, which the arrow keys follow.
  const ordered = [...(manage ? [manage] : []), ...filters, ...saved];
  const item = (e: Entry) => <Item key={e.key} entry={e} active={ordered[index] === e} onChoose={choose} onHover={() => setIndex(ordered.indexOf(e))} />;
  return (
    <div className="flex flex-col gap-1" role="menu" aria-label="Filters">
      <Input
        autoFocus
        placeholder="Search..."
        aria-label="Search filters"
        className="h-8"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setIndex(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") setIndex((i) => Math.min(i + 1, ordered.length - 1));
          else if (e.key === "ArrowUp") setIndex((i) => Math.max(i - 1, 0));
          else if (e.key === "Enter" && ordered[index]) choose(ordered[index]);
          else return;
          e.preventDefault();
        }}
      />
      {shown.length === 0 && <div className="px-2 py-4 text-center text-muted">Nothing found.</div>}
      <div className="max-h-72 overflow-y-auto">
        {manage && item(manage)}
        {filters.length > 0 && (
          <div role="group" aria-label="Filters">
            <GroupTitle>Filters</GroupTitle>
            {filters.map(item)}
          </div>
        )}
        {saved.length > 0 && (
          <div role="group" aria-label="Saved Filter Sets">
            <GroupTitle>Saved Filter Sets</GroupTitle>
            {saved.map(item)}
          </div>
        )}
      </div>
    </div>
  );
}

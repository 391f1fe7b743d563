import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { Button, Input } from "@/components/ui";
import { useFuzzySearch } from "@/lib/fuzzySearch";
import { scopeLabel, type FilterSetDTO } from "./model";

const SEARCH = { keys: ["name", "scope"], threshold: 0.4 };

// A searchable choice of one filter set.
export function SetPicker({ sets, value, onChange }: { sets: FilterSetDTO[]; value: string | undefined; onChange: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const shown = useFuzzySearch(sets, query, SEARCH);
  const chosen = sets.find((s) => s.id === value);
  const pick = (id: string) => {
    onChange(id);
    setOpen(false);
    setQuery("");
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <Button id="existing-filter-set" role="combobox" aria-expanded={open} className="w-full justify-between">
          <span className={chosen ? "" : "text-muted"}>{chosen ? chosen.name : "Select filter set..."}</span>
          <span aria-hidden>▾</span>
        </Button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={4} className="z-50 w-[var(--radix-popover-trigger-width)] rounded-md border border-border bg-panel p-1 text-sm shadow-lg">
          <Input
            autoFocus
            className="h-8"
            placeholder="Search filter sets..."
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && shown[0]) {
                e.preventDefault();
                pick(shown[0].id);
              }
            }}
          />
          <div role="listbox" aria-label="Filter sets" className="mt-1 max-h-60 overflow-y-auto">
            {shown.length === 0 && <div className="px-2 py-4 text-center text-muted">No filter sets found.</div>}
            {shown.map((s) => (
              <button
                key={s.id}
                role="option"
                aria-selected={s.id === value}
                className="flex w-full items-center justify-between gap-2 rounded px-2 py-1.5 text-left hover:bg-raised"
                onClick={() => pick(s.id)}
              >
                <span className="truncate">{s.name}</span>
                <span className="shrink-0 text-xs text-muted">{scopeLabel(s.scope)}</span>
              </button>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

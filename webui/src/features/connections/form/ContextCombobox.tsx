import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { IconAlert, IconCheck, IconChevronDown } from "@/components/icons";
import { Input } from "@/components/ui";
import type { NatsContextDTO } from "../types";

export function ContextCombobox({ id, value, contexts, onChange }: { id: string; value: string; contexts: NatsContextDTO[]; onChange: (name: string) => void }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const chosen = contexts.find((c) => c.name === value);
  const shown = contexts.filter((c) => c.name.toLowerCase().includes(search.trim().toLowerCase()));
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          id={id}
          type="button"
          role="combobox"
          aria-expanded={open}
          aria-controls={`${id}-list`}
          className="flex h-9 w-full items-center justify-between rounded-md border border-border bg-bg px-3 text-left text-sm"
        >
          <span className={chosen ? "" : "text-muted"}>{chosen ? chosen.name : value ? "Context not found" : "Select a context"}</span>
          <IconChevronDown className="text-muted" />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content id={`${id}-list`} align="start" sideOffset={4} className="z-[60] w-[var(--radix-popover-trigger-width)] rounded-md border border-border bg-panel p-1 shadow-xl">
          <Input autoFocus placeholder="Search context..." value={search} onChange={(e) => setSearch(e.target.value)} className="mb-1 h-8" />
          <div className="max-h-64 overflow-y-auto">
            {shown.length === 0 && <div className="px-2 py-1.5 text-sm text-muted">No context found</div>}
            {shown.map((c) => (
              <button
                key={c.name}
                type="button"
                className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-raised"
                onClick={() => {
                  onChange(c.name);
                  setOpen(false);
                }}
              >
                <ValidIcon valid={c.valid} />
                <span className="font-medium">{c.name}</span>
                <span className="truncate text-xs text-muted">({c.url})</span>
              </button>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function ValidIcon({ valid }: { valid: boolean }) {
  return valid ? <IconCheck className="shrink-0 text-ok" /> : <IconAlert className="shrink-0 text-danger" />;
}

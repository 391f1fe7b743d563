import * as Popover from "@radix-ui/react-popover";
import { useState, type ReactNode } from "react";
import { Button, Tooltip } from "@/components/ui";

export interface MenuItem {
  label: string;
  hint?: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
}

// A button with a popover list of actions.
export function Menu({ label, title, items, trigger, disabled }: { label: string; title?: string; items: MenuItem[]; trigger?: ReactNode; disabled?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip content={label} suppressed={open}>
        <Popover.Trigger asChild>
          <Button size="sm" variant="ghost" aria-label={label} disabled={disabled}>
            {trigger ?? "⋯"}
          </Button>
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="z-50 w-64 rounded-md border border-border bg-panel p-1 text-sm shadow-lg" role="menu">
          {title && <div className="px-2 py-1 text-xs font-semibold text-muted">{title}</div>}
          {items.map((item) => (
            <button
              key={item.label}
              role="menuitem"
              disabled={item.disabled}
              className={`flex w-full items-center justify-between rounded px-2 py-1.5 text-left hover:bg-raised disabled:opacity-50 ${item.danger ? "text-danger" : ""}`}
              onClick={(e) => {
                e.stopPropagation();
                setOpen(false);
                item.onSelect();
              }}
            >
              {item.label} {item.hint && <span className="text-xs text-muted">{item.hint}</span>}
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

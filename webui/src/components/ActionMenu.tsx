import * as Popover from "@radix-ui/react-popover";
import { Fragment, useState, type ReactNode } from "react";
import { Button, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { menuItemHint, type ShortcutItem } from "./menuShortcuts";

export interface MenuItem extends ShortcutItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
  // A rule above the item.
  separatorBefore?: boolean;
}

// The shortcuts of a menu's items, bound while the menu's page shows (in its
// area), so that every shortcut the menu shows works.
function MenuHotkeys({ items }: { items: MenuItem[] }) {
  return (
    <>
      {items.map(
        (item) =>
          item.hotkey &&
          (item.hotkeyEnabled ?? !item.disabled) && (
            <HotkeyBinding key={item.label} hotkey={item.hotkey} description={item.label} enabledInInputs={item.enabledInInputs} onPress={item.onSelect} />
          ),
      )}
    </>
  );
}

// A button with a popover list of actions and their shortcuts.
export function Menu({ label, title, items, trigger, triggerVariant = "ghost", disabled }: {
  label: string;
  title?: string;
  items: MenuItem[];
  trigger?: ReactNode;
  triggerVariant?: "ghost" | "secondary";
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      {!disabled && <MenuHotkeys items={items} />}
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Tooltip content={label} suppressed={open}>
          <Popover.Trigger asChild>
            <Button size="sm" variant={triggerVariant} aria-label={label} disabled={disabled}>
              {trigger ?? "⋯"}
            </Button>
          </Popover.Trigger>
        </Tooltip>
        <Popover.Portal>
          <Popover.Content align="end" sideOffset={4} className="z-50 w-64 rounded-md border border-border bg-panel p-1 text-sm shadow-lg" role="menu">
            {title && <div className="px-2 py-1 text-xs font-semibold text-muted">{title}</div>}
            {items.map((item) => {
              const hint = menuItemHint(item);
              return (
                <Fragment key={item.label}>
                  {item.separatorBefore && <div role="separator" className="my-1 border-t border-border" />}
                  <button
                    role="menuitem"
                    disabled={item.disabled}
                    className={`flex w-full items-center justify-between rounded px-2 py-1.5 text-left hover:bg-raised disabled:opacity-50 ${item.danger ? "text-danger" : ""}`}
                    onClick={(e) => {
                      e.stopPropagation();
                      setOpen(false);
                      item.onSelect();
                    }}
                  >
                    {item.label}{" "}
                    {hint && (
                      <span className="text-xs text-muted" data-testid="menu-shortcut">
                        {hint}
                      </span>
                    )}
                  </button>
                </Fragment>
              );
            })}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </>
  );
}

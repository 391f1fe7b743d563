import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";

export type StreamDialog = "purge" | "seal" | "step-down" | "delete" | "remove-peers" | "config" | "terraform";

interface Item {
  label: string;
  hint: string;
  dialog?: StreamDialog;
  action?: () => void;
  disabled?: boolean;
  danger?: boolean;
}

// The stream's actions; each either opens a dialog or a tab.
export function ManageStreamMenu({ sealed, hasFollowers, onDialog, onEdit, onDuplicate, onMirror }: {
  sealed: boolean;
  hasFollowers: boolean;
  onDialog: (d: StreamDialog) => void;
  onEdit: () => void;
  onDuplicate: () => void;
  onMirror: () => void;
}) {
  const [open, setOpen] = useState(false);
  const groups: Item[][] = [
    [
      { label: "Edit Stream", hint: "Ctrl+E", action: onEdit },
      { label: "Duplicate Stream", hint: "Ctrl+D", action: onDuplicate },
      { label: "Create Mirror", hint: "Ctrl+⇧+M", action: onMirror },
    ],
    [
      { label: "Step Down Leader", hint: "Shift + L", dialog: "step-down" },
      { label: "Remove Follower(s)", hint: "", dialog: "remove-peers", disabled: !hasFollowers },
    ],
    [
      { label: "Show NATS CLI Config", hint: "Shift + F", dialog: "config" },
      { label: "Show Terraform Config", hint: "", dialog: "terraform" },
    ],
    [
      { label: "Purge Messages", hint: "Shift + P", dialog: "purge", disabled: sealed },
      { label: "Seal Stream", hint: "Shift + S", dialog: "seal", disabled: sealed },
      { label: "Delete Stream", hint: "Ctrl+Shift+D", dialog: "delete", danger: true },
    ],
  ];
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className="rounded-md border border-border px-2 py-1 text-sm hover:bg-raised">
          Manage Stream
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="end" sideOffset={4} className="z-50 w-64 rounded-md border border-border bg-panel p-1 text-sm shadow-lg" role="menu">
          <div className="px-2 py-1 text-xs font-semibold text-muted">Manage Stream</div>
          {groups.map((items, i) => (
            <div key={i} className={i > 0 ? "mt-1 border-t border-border pt-1" : undefined}>
              {items.map((item) => (
                <button
                  key={item.label}
                  role="menuitem"
                  disabled={item.disabled}
                  className={`flex w-full items-center justify-between rounded px-2 py-1.5 hover:bg-raised disabled:opacity-50 ${item.danger ? "text-danger" : ""}`}
                  onClick={() => {
                    setOpen(false);
                    if (item.dialog) onDialog(item.dialog);
                    else item.action?.();
                  }}
                >
                  {item.label} <span className="text-xs text-muted">{item.hint}</span>
                </button>
              ))}
            </div>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

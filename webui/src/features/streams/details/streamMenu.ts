import type { MenuItem } from "@/components/ActionMenu";

export type StreamDialog = "purge" | "seal" | "step-down" | "delete" | "remove-peers" | "config" | "terraform";

// The stream's actions with their keys. Purge and seal keep their keys for a
// sealed stream: the keys open the dialog, which the server then refuses.
export function streamMenuItems({ sealed, hasFollowers, onDialog, onEdit, onDuplicate, onMirror }: {
  sealed: boolean;
  hasFollowers: boolean;
  onDialog: (d: StreamDialog) => void;
  onEdit: () => void;
  onDuplicate: () => void;
  onMirror: () => void;
}): MenuItem[] {
  const open = (d: StreamDialog) => () => onDialog(d);
  return [
    { label: "Edit Stream", hotkey: "Meta+e", onSelect: onEdit },
    { label: "Duplicate Stream", hotkey: "Meta+d", onSelect: onDuplicate },
    { label: "Create Mirror", hotkey: "Meta+Shift+m", hint: "Ctrl+⇧+M", onSelect: onMirror },
    { label: "Step Down Leader", hotkey: "Shift+l", hint: "Shift + L", onSelect: open("step-down"), separatorBefore: true },
    { label: "Remove Follower(s)", onSelect: open("remove-peers"), disabled: !hasFollowers },
    { label: "Show NATS CLI Config", hotkey: "Shift+f", hint: "Shift + F", onSelect: open("config"), separatorBefore: true },
    { label: "Show Terraform Config", onSelect: open("terraform") },
    { label: "Purge Messages", hotkey: "Shift+p", hint: "Shift + P", onSelect: open("purge"), disabled: sealed, hotkeyEnabled: true, separatorBefore: true },
    { label: "Seal Stream", hotkey: "Shift+s", hint: "Shift + S", onSelect: open("seal"), disabled: sealed, hotkeyEnabled: true },
    { label: "Delete Stream", hotkey: "Meta+Shift+d", hint: "Ctrl+Shift+D", onSelect: open("delete"), danger: true },
  ];
}

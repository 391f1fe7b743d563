import { isMac, shortcutText } from "@/hotkeys/hotkeys";

// The keys of a menu item. A menu shows a shortcut only for an item whose keys
// it binds, so no shortcut is shown that does nothing.
export interface ShortcutItem {
  // The keys that run the item, in the notation of the hotkey bindings.
  hotkey?: string;
  // The text shown for the keys where it is written otherwise than the usual
  // rendering ("Shift + S", "Ctrl+⇧+M"); it must name the same keys.
  hint?: string;
  // Whether the keys work; by default while the item is enabled.
  hotkeyEnabled?: boolean;
  enabledInInputs?: boolean;
}

export function menuItemHint(item: ShortcutItem, mac = isMac): string | undefined {
  if (!item.hotkey) return undefined;
  if (item.hint === undefined) return shortcutText(item.hotkey, mac);
  return mac ? item.hint.replace(/\bCtrl\b/g, "⌘") : item.hint;
}

const MODIFIERS: Record<string, string> = {
  ctrl: "Control",
  control: "Control",
  "⌃": "Control",
  shift: "Shift",
  "⇧": "Shift",
  alt: "Alt",
  option: "Alt",
  "⌥": "Alt",
  meta: "Meta",
  cmd: "Meta",
  "⌘": "Meta",
};
const KEYS: Record<string, string> = { "⌫": "backspace", "↵": "enter", "↑": "arrowup", "↓": "arrowdown", "←": "arrowleft", "→": "arrowright" };

// One key combination, written as a binding ("Meta+Shift+m") or as a shown
// text ("Ctrl+⇧+M", "Shift + S"), in one form: modifiers in a fixed order,
// then the key in lower case. Off macOS Meta is read as Control.
export function shortcutKeys(text: string, mac = isMac): string {
  const parts = text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  const key = parts.pop() ?? "";
  const modifiers = parts.map((p) => {
    const m = MODIFIERS[p.toLowerCase()] ?? p;
    return m === "Meta" && !mac ? "Control" : m;
  });
  const order = ["Control", "Meta", "Alt", "Shift"];
  modifiers.sort((a, b) => order.indexOf(a) - order.indexOf(b));
  return [...modifiers, KEYS[key] ?? key.toLowerCase()].join("+");
}

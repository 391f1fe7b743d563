import { describe, expect, it } from "vitest";
import { menuItemHint, shortcutKeys } from "./menuShortcuts";

describe("the shortcut a menu item shows", () => {
  it.each([
    ["no keys: nothing, whatever text it has", { hint: "Ctrl+E" }, false, undefined],
    ["keys: their usual rendering", { hotkey: "Meta+e" }, false, "Ctrl+E"],
    ["keys with a text of their own", { hotkey: "Shift+s", hint: "Shift + S" }, false, "Shift + S"],
    ["keys with a text of their own, on macOS", { hotkey: "Meta+Shift+d", hint: "Ctrl+Shift+D" }, true, "⌘+Shift+D"],
  ])("%s", (_name, item, mac, want) => expect(menuItemHint(item, mac)).toBe(want));
});

describe("one form of a key combination", () => {
  it.each([
    ["Meta+Shift+m", "Ctrl+⇧+M", false, true],
    ["Shift+l", "Shift + L", false, true],
    ["Shift+Backspace", "Shift + ⌫", false, true],
    ["Meta+e", "Ctrl+E", false, true],
    ["Meta+e", "⌘+E", true, true],
    ["Meta+e", "Ctrl+D", false, false],
    ["Shift+s", "S", false, false],
    ["Meta+Shift+d", "Ctrl+D", false, false],
  ])("%s and %s (macOS %s): same %s", (hotkey, text, mac, same) => expect(shortcutKeys(hotkey, mac) === shortcutKeys(text, mac)).toBe(same));
});

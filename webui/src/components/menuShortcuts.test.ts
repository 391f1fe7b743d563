import { describe, expect, it } from "vitest";
import { streamMenuItems } from "@/features/streams/details/streamMenu";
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

describe("the Manage Stream menu", () => {
  const items = streamMenuItems({ sealed: true, hasFollowers: false, onDialog: () => {}, onEdit: () => {}, onDuplicate: () => {}, onMirror: () => {} });

  it("shows for each action the keys that are bound to it", () => {
    const shown = items.filter((i) => menuItemHint(i, false)).map((i) => [i.label, menuItemHint(i, false)]);
    expect(shown).toEqual([
      ["Edit Stream", "Ctrl+E"],
      ["Duplicate Stream", "Ctrl+D"],
      ["Create Mirror", "Ctrl+⇧+M"],
      ["Step Down Leader", "Shift + L"],
      ["Show NATS CLI Config", "Shift + F"],
      ["Purge Messages", "Shift + P"],
      ["Seal Stream", "Shift + S"],
      ["Delete Stream", "Ctrl+Shift+D"],
    ]);
    for (const item of items.filter((i) => i.hint)) expect(shortcutKeys(item.hint!, false), item.label).toBe(shortcutKeys(item.hotkey!, false));
  });

  it("keeps the keys of purge and seal for a sealed stream", () => {
    const kept = items.filter((i) => i.disabled && (i.hotkeyEnabled ?? !i.disabled)).map((i) => i.label);
    expect(kept).toEqual(["Purge Messages", "Seal Stream"]);
  });
});

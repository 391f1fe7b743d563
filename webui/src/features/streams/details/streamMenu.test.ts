import { describe, expect, it } from "vitest";
import { menuItemHint, shortcutKeys } from "@/components/menuShortcuts";
import { streamMenuItems } from "./streamMenu";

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

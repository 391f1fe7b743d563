import { describe, expect, it, vi } from "vitest";
import { buildMenu } from "./contextMenu";

describe("buildMenu", () => {
  it("names item events by position, keeps handlers on the page and calls them with the item's payload", () => {
    const close = vi.fn();
    const pick = vi.fn();
    const { items, handlers } = buildMenu([
      { label: "Close", shortcut: "CmdOrCtrl+W", handler: close },
      { isSeparator: true },
      { label: "More", subitems: [{ label: "A" }, { label: "B", payload: { n: 2 }, handler: pick }] },
    ]);
    expect(items[0]).toEqual({ label: "Close", disabled: false, is_separator: false, shortcut: "CmdOrCtrl+W", event: "root_context_menu_item_0" });
    expect(items[1].is_separator).toBe(true);
    expect(items[1].event).toBeUndefined();
    expect(items[2].subitems![1].event).toBe("root_2_context_menu_item_1");
    expect(items[2].subitems![1]).not.toHaveProperty("handler");
    expect([...handlers.keys()]).toEqual(["root_context_menu_item_0", "root_2_context_menu_item_1"]);
    handlers.get("root_2_context_menu_item_1")!();
    expect(pick).toHaveBeenCalledWith({ n: 2 });
    expect(close).not.toHaveBeenCalled();
  });
});

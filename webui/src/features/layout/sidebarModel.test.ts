import { describe, expect, it } from "vitest";
import { clampSidebarSize, initialSidebarSize } from "./sidebarModel";

describe("sidebar size", () => {
  it.each([
    [undefined, 25],
    ["", 25],
    ["30", 30],
    ["abc", 20],
    ["75", 20],
    ["2", 5],
  ])("starts from %j at %d %%", (stored, size) => {
    expect(initialSidebarSize(stored)).toBe(size);
  });

  it("stays between 5 and 50 %", () => {
    expect([clampSidebarSize(1), clampSidebarSize(33.3), clampSidebarSize(80)]).toEqual([5, 33.3, 50]);
  });
});

import { describe, expect, it } from "vitest";
import { REFRESH_PERIODS, refreshMode } from "./RefreshButton";

describe("refresh mode", () => {
  it.each([
    [undefined, "10"],
    ["manual", "manual"],
    ["5", "5"],
    ["7", "10"],
    [5, "10"],
  ])("reads the stored %j as %s with default 10", (stored, mode) => {
    expect(refreshMode(stored, "10", REFRESH_PERIODS)).toBe(mode);
  });

  it("treats an excluded period as unlisted", () => {
    expect(refreshMode("1", "5", REFRESH_PERIODS.filter((p) => p !== 1))).toBe("5");
  });
});

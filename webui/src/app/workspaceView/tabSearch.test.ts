import { describe, expect, it } from "vitest";
import { rankTabLabel, searchTabs } from "./tabSearch";

describe("tab search", () => {
  it.each([
    ["ab", "AB", 1],
    ["abc", "ab", 0.8],
    ["my stream orders", "orders my", 0.3],
    ["anything", "", 0.5],
    ["abc", "x", undefined],
  ])("ranks %s for %s as %s", (label, text, rank) => {
    expect(rankTabLabel(label, text)).toBe(rank);
  });

  it("lists an exact match before a longer one", () => {
    expect(searchTabs([{ label: "abc" }, { label: "ab" }, { label: "zz" }], "ab").map((t) => t.label)).toEqual(["ab", "abc"]);
  });
});

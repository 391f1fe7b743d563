import { describe, expect, it } from "vitest";
import { clickSelection, contextSelection, gridColumns, overwriteQuestion, parseSortKey, selectionAction, sortKey, type SortKey } from "./model";

describe("object store page rules", () => {
  it.each([
    [0, 1],
    [130, 1],
    [268, 2],
    [1000, 7],
  ])("a grid %d px wide has %d columns", (width, columns) => expect(gridColumns(width)).toBe(columns));

  it("selects one tile on a plain click and toggles with a modifier", () => {
    expect(clickSelection(["a", "b"], "c", false)).toEqual(["c"]);
    expect(clickSelection(["a", "b"], "c", true)).toEqual(["a", "b", "c"]);
    expect(clickSelection(["a", "b"], "a", true)).toEqual(["b"]);
  });

  it("asks about overwritten objects in the singular and plural", () => {
    expect(overwriteQuestion(1)).toBe("The upload would overwrite 1 existing object. Do you want to continue?");
    expect(overwriteQuestion(2)).toBe("The upload would overwrite 2 existing objects. Do you want to continue?");
  });

  it.each([
    ["a right click on an unselected tile selects only it", ["a", "b"], "c", false, ["c"]],
    ["a right click inside the selection keeps it", ["a", "b"], "b", false, ["a", "b"]],
    ["a modified right click adds the tile", ["a"], "c", true, ["a", "c"]],
    ["a modified right click inside the selection keeps it", ["a", "c"], "c", true, ["a", "c"]],
  ] as const)("%s", (_, selected, name, modified, expected) => expect(contextSelection([...selected], name, modified)).toEqual(expected));

  it.each([
    ["Download", 1, undefined, "Download selected object"],
    ["Download", 3, undefined, "Download 3 selected objects"],
    ["Copy", 1, "object name", "Copy selected object name"],
    ["Copy", 2, "object name", "Copy 2 selected object names"],
  ] as const)("names the %s action for %d objects", (verb, n, noun, label) => expect(selectionAction(verb, n, noun)).toBe(label));

  it("reads back every sort key it builds", () => {
    for (const field of ["name", "size", "modTime"] as const) {
      for (const direction of ["asc", "desc"] as const) expect(parseSortKey(sortKey(field, direction))).toEqual({ field, direction });
    }
    expect(sortKey("modTime", "desc") satisfies SortKey).toBe("modTimeDesc");
  });
});

import { describe, expect, it } from "vitest";
import { clickSelection, gridColumns, overwriteQuestion } from "./model";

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
});

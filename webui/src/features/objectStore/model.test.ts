import { describe, expect, it } from "vitest";
import type { TransferStart } from "./api";
import {
  clickSelection,
  contextSelection,
  gridColumns,
  overwriteQuestion,
  overwriteQuestionAgain,
  parseSortKey,
  selectionAction,
  sortKey,
  startAsking,
  type SortKey,
} from "./model";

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

  it("asks again naming the objects stored since the question, the first five of them", () => {
    expect(overwriteQuestionAgain(2, ["b.txt"])).toBe(
      "Since you were asked, 1 more object would be overwritten: b.txt. The upload would overwrite 2 existing objects. Do you want to continue?",
    );
    expect(overwriteQuestionAgain(7, ["1", "2", "3", "4", "5", "6", "7"])).toBe(
      "Since you were asked, 7 more objects would be overwritten: 1, 2, 3, 4, 5 and 2 more. The upload would overwrite 7 existing objects. Do you want to continue?",
    );
  });

  // Each start answers with the next of `existing` (the names it would
  // overwrite, none: started) unless confirmed; `answers` are the user's.
  it.each([
    ["nothing to overwrite: started at once", [[]], [], ["start"], []],
    ["no: nothing more is sent", [["a"]], [false], ["start"], [[]]],
    ["yes, the same names at the yes: confirmed", [["a"], ["a"]], [true], ["start", "start", "confirm"], [[]]],
    ["yes, fewer names at the yes: confirmed", [["a", "b"], ["a"]], [true], ["start", "start", "confirm"], [[]]],
    ["yes, none left at the yes: started without overwriting", [["a"], []], [true], ["start", "start"], [[]]],
    ["yes, a name stored since, then no: nothing more is sent", [["a"], ["a", "b"]], [true, false], ["start", "start"], [[], ["a"]]],
    ["yes, a name stored since, then yes: confirmed", [["a"], ["b", "a"], ["a", "b"]], [true, true], ["start", "start", "start", "confirm"], [[], ["a"]]],
  ] as const)("an upload asked before it overwrites, %s", async (_, existing, answers, sent, asked) => {
    const starts: string[] = [];
    const questions: string[][] = [];
    const plans = existing.map((names) => [...names]);
    const send = async (confirm: boolean): Promise<TransferStart> => {
      starts.push(confirm ? "confirm" : "start");
      const names = confirm ? [] : (plans.shift() ?? []);
      return names.length === 0 ? { ok: true } : { ok: false, conflicts: names };
    };
    const replies = [...answers];
    const answer = await startAsking(send, async (_conflicts, before) => (questions.push(before), replies.shift() ?? false), true);
    expect(starts).toEqual(sent);
    expect(questions).toEqual(asked);
    expect(answer).toEqual(answers.at(-1) === false ? undefined : { ok: true });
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

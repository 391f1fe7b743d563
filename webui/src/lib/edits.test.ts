import { describe, expect, it } from "vitest";
import { applyEdits, mergeEdits, sameValue } from "./edits";

describe("a save of the user's edits on top of the server's current record", () => {
  const start = { path: "/p2", shell: "cmd", nested: { command: "jq .", dir: "/tmp", on: false }, tags: ["a", "b"] };

  it.each([
    ["nothing edited gives the server's record", start, { path: "/x", shell: "wsl", nested: { command: "cat", dir: "/srv", on: true }, tags: ["z"] }, "current"],
    [
      "an edited field wins over the server's change of it",
      { ...start, path: "/x1/nsc" },
      { ...start, path: "/other", shell: "powershell" },
      { ...start, path: "/x1/nsc", shell: "powershell" },
    ],
    [
      "an edited nested field leaves its siblings as the server holds them",
      { ...start, nested: { ...start.nested, command: "cat" } },
      { ...start, nested: { command: "jq .", dir: "/srv", on: true } },
      { ...start, nested: { command: "cat", dir: "/srv", on: true } },
    ],
    ["a list the user left alone follows the server", { ...start, tags: ["a", "b"] }, { ...start, tags: ["c"] }, { ...start, tags: ["c"] }],
    ["an edited list is sent whole", { ...start, tags: ["a"] }, { ...start, tags: ["c"] }, { ...start, tags: ["a"] }],
    ["an edit back to the start is no edit", { ...start }, { ...start, shell: "wsl" }, { ...start, shell: "wsl" }],
  ])("%s", (_, edited, current, expected) => {
    expect(applyEdits(start, edited, current)).toEqual(expected === "current" ? current : expected);
  });

  it("keeps fields only the server's record has", () => {
    expect(applyEdits({ a: 1 }, { a: 2 }, { a: 1, extra: "kept" } as { a: number })).toEqual({ a: 2, extra: "kept" });
  });
});

describe("the fields changed both by the user and elsewhere", () => {
  const start = { description: "a", window: "2m", limits: { age: "1h", bytes: 0n }, tags: ["x"], on: false };

  it.each([
    ["none when only the user changed fields", { ...start, window: "5m" }, { ...start, description: "b" }, { ...start, window: "5m", description: "b" }, []],
    ["none when both made the same change", { ...start, window: "5m" }, { ...start, window: "5m" }, { ...start, window: "5m" }, []],
    [
      "a field both changed, to different values, with the user's value merged",
      { ...start, description: "mine", window: "5m" },
      { ...start, description: "theirs" },
      { ...start, description: "mine", window: "5m" },
      [{ path: ["description"], current: "theirs", edited: "mine" }],
    ],
    [
      "a nested field, by its path, its siblings merged field by field",
      { ...start, limits: { age: "2h", bytes: 0n } },
      { ...start, limits: { age: "3h", bytes: 9007199254740993n } },
      { ...start, limits: { age: "2h", bytes: 9007199254740993n } },
      [{ path: ["limits", "age"], current: "3h", edited: "2h" }],
    ],
    [
      "a list both changed, whole",
      { ...start, tags: ["x", "mine"] },
      { ...start, tags: [] },
      { ...start, tags: ["x", "mine"] },
      [{ path: ["tags"], current: [], edited: ["x", "mine"] }],
    ],
    ["a switch both turned on is no conflict", { ...start, on: true }, { ...start, on: true }, { ...start, on: true }, []],
    [
      "a field the server's record no longer has",
      { ...start, description: "mine" },
      { window: "2m", limits: start.limits, tags: ["x"], on: false } as unknown as typeof start,
      { ...start, description: "mine" },
      [{ path: ["description"], current: undefined, edited: "mine" }],
    ],
  ])("%s", (_, edited, current, merged, conflicts) => {
    expect(mergeEdits(start, edited, current)).toEqual({ merged, conflicts });
  });
});

describe("values compared as a form's edits are", () => {
  it.each([
    ["a key holding undefined and no key", { a: 1, b: undefined }, { a: 1 }, true],
    ["lists by their items", { a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }, true],
    ["bigints by value", { n: 9007199254740993n }, { n: 9007199254740993n }, true],
    ["lists of other lengths", { a: [1] }, { a: [1, 1] }, false],
    ["a number and its text", { a: 1 }, { a: "1" }, false],
  ])("%s: same %s", (_, a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
    expect(sameValue(b, a)).toBe(same);
  });
});

import { describe, expect, it } from "vitest";
import { applyEdits, mergeEdits, sameValue, type EditConflict } from "./edits";
import { pick, randomFrom, type Random } from "./seededRandom";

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

describe("a key the user removed", () => {
  type Fields = Record<string, unknown>;
  it.each<[string, Fields, Fields, Fields, Fields, EditConflict[]]>([
    ["is removed where the server still holds the value the form started from", { a: 0, b: 1 }, { b: 1 }, { a: 0, b: 1, c: 2 }, { b: 1, c: 2 }, []],
    ["is removed when it holds undefined", { a: 0 }, { a: undefined }, { a: 0 }, {}, []],
    ["is removed, with the server's change named, when the server changed it", { a: 0 }, {}, { a: 1 }, {}, [{ path: ["a"], current: 1, edited: undefined }]],
    ["is no conflict when the server removed it too", { a: 0, b: 1 }, { b: 1 }, { b: 1 }, { b: 1 }, []],
    ["is removed inside a nested record, its siblings as the server holds them", { m: { x: 1, y: 2 } }, { m: { y: 2 } }, { m: { x: 1, y: 3 } }, { m: { y: 3 } }, []],
    [
      "removes a whole nested record, named when the server changed inside it",
      { m: { x: 1 }, b: 1 },
      { b: 1 },
      { m: { x: 2 }, b: 1 },
      { b: 1 },
      [{ path: ["m"], current: { x: 2 }, edited: undefined }],
    ],
    ["leaves a key the user added", { a: 0 }, { a: 0, n: 5 }, { a: 0 }, { a: 0, n: 5 }, []],
  ])("%s", (_, start, edited, current, merged, conflicts) => {
    // Strict: a removed key is gone, not a key holding undefined.
    expect(mergeEdits(start, edited, current)).toStrictEqual({ merged, conflicts });
  });
});

const isPlainRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// A three-way merge written from its definition: where all three sides are
// plain records it merges every key any of them holds; elsewhere a value the
// user left as it started takes the server's, any other is the user's, and is
// a conflict when the server holds a third value. A key whose merge is
// undefined is left out.
function referenceMerge(start: unknown, edited: unknown, current: unknown, path: string[] = []): { merged: unknown; conflicts: EditConflict[] } {
  if (isPlainRecord(start) && isPlainRecord(edited) && isPlainRecord(current)) {
    const merged: Record<string, unknown> = {};
    const conflicts: EditConflict[] = [];
    for (const key of new Set([...Object.keys(current), ...Object.keys(start), ...Object.keys(edited)])) {
      const sub = referenceMerge(start[key], edited[key], current[key], [...path, key]);
      if (sub.merged !== undefined) merged[key] = sub.merged;
      conflicts.push(...sub.conflicts);
    }
    return { merged, conflicts };
  }
  if (sameValue(start, edited)) return { merged: current, conflicts: [] };
  return { merged: edited, conflicts: sameValue(start, current) || sameValue(edited, current) ? [] : [{ path, current, edited }] };
}

const KEYS = ["a", "b", "c", "d"];
const LEAVES: unknown[] = [0, 1, 2, "x", "", true, false, null, 9007199254740993n, [], [1], [1, 2], [{ a: 1 }]];

function randomValue(random: Random, depth: number): unknown {
  return depth < 3 && random() < 0.35 ? randomRecord(random, depth + 1) : pick(random, LEAVES);
}

function randomRecord(random: Random, depth: number): Record<string, unknown> {
  const record: Record<string, unknown> = {};
  for (const key of KEYS) if (random() < 0.6) record[key] = random() < 0.1 ? undefined : randomValue(random, depth);
  return record;
}

// Another side's version of a record: most keys as they were, some changed,
// removed, added, emptied or turned into another kind of value.
function changed(random: Random, record: Record<string, unknown>, depth: number): Record<string, unknown> {
  const next: Record<string, unknown> = { ...record };
  for (const key of KEYS) {
    const r = random();
    if (r < 0.55) continue;
    if (r < 0.7 && isPlainRecord(record[key])) next[key] = changed(random, record[key], depth + 1);
    else if (r < 0.82) delete next[key];
    else if (r < 0.88) next[key] = undefined;
    else next[key] = randomValue(random, depth);
  }
  return next;
}

const byPath = (conflicts: EditConflict[]) => [...conflicts].sort((x, y) => x.path.join(".").localeCompare(y.path.join(".")));

describe("the edits merge against a reference three-way merge", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("merges generated nested records alike (seed %i)", (seed) => {
    const random = randomFrom(seed);
    for (let i = 0; i < 2500; i++) {
      const start = randomRecord(random, 0);
      const edited = changed(random, start, 0);
      const current = random() < 0.2 ? edited : changed(random, start, 0);
      const reference = referenceMerge(start, edited, current);
      const ours = mergeEdits(start, edited, current);
      if (sameValue(ours.merged, reference.merged) && sameValue(byPath(ours.conflicts), byPath(reference.conflicts))) continue;
      expect({ start, edited, current, merged: ours.merged, conflicts: byPath(ours.conflicts) }).toEqual({ start, edited, current, ...reference, conflicts: byPath(reference.conflicts) });
    }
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

import { describe, expect, it } from "vitest";
import { comparableConfigs, sortedJson } from "./configComparison";

describe("the dry run's comparison", () => {
  // What nats-server 2.9.10 and the backend answer for a bucket edited without a change.
  const original = {
    allow_direct: true,
    allow_rollup_hdrs: true,
    deny_delete: true,
    deny_purge: false,
    discard: "new",
    duplicate_window: 120000000000,
    max_age: 0,
    max_bytes: -1,
    max_msgs_per_subject: 1,
    mirror_direct: false,
    name: "KV_b1",
    num_replicas: 1,
    placement: {},
    sealed: false,
    storage: "file",
    subjects: ["$KV.b1.>"],
  };
  const { placement: _left, ...echoed } = original;
  const updated = { ...echoed, compression: "none" };
  const compared = (a: unknown, b: unknown) => comparableConfigs(a, b).map((c) => sortedJson(c));

  it("shows no change where the server left out a default and the form an empty setting", () => {
    const [a, b] = compared(original, updated);
    expect(a).toBe(b);
    expect(a).toContain('"deny_purge": false');
  });

  it.each([
    ["a changed value", { ...updated, max_msgs_per_subject: 5 }, '"max_msgs_per_subject": 5'],
    ["a setting asked for", { ...updated, compression: "s2" }, '"compression": "s2"'],
    ["a placement asked for", { ...updated, placement: { cluster: "east" } }, '"cluster": "east"'],
  ])("still shows %s", (_name, changed, shown) => {
    const [a, b] = compared(original, changed);
    expect(a).not.toBe(b);
    expect(b).toContain(shown);
  });

  it("compares nested settings and lists of one length alike, and leaves the rest as it is", () => {
    expect(comparableConfigs({ placement: { cluster: "", tags: [] } }, { placement: { cluster: "" } })).toEqual([{ placement: { cluster: "" } }, { placement: { cluster: "" } }]);
    const source = { name: "src", filter_subject: "src.x" };
    expect(comparableConfigs({ sources: [source] }, { sources: [{ ...source, subject_transforms: [] }] })).toEqual([{ sources: [source] }, { sources: [source] }]);
    expect(comparableConfigs({ sources: [source] }, { sources: [source, { name: "b", subject_transforms: [] }] })).toEqual([
      { sources: [source] },
      { sources: [source, { name: "b", subject_transforms: [] }] },
    ]);
    expect(comparableConfigs(undefined, { a: 1 })).toEqual([undefined, { a: 1 }]);
  });
});

it("sorts JSON keys at every depth", () => {
  expect(sortedJson({ b: 1, a: { d: [{ z: 1, y: 2 }], c: 2 } })).toBe('{\n  "a": {\n    "c": 2,\n    "d": [\n      {\n        "y": 2,\n        "z": 1\n      }\n    ]\n  },\n  "b": 1\n}');
});

import { describe, expect, it } from "vitest";
import { addChanges, bufferSizeError, changesOf, bufferSizeOf, canStartWatch, changeTabLabel, keepListed, keyChangeErrorText, keyCountText, keyError, KEY_RULE_TEXT, operationLabel, watchStateOf } from "./model";

describe("key-value page rules", () => {
  it.each([
    ["KeyValuePutOp", "PUT"],
    ["KeyValueDeleteOp", "DELETE"],
    ["KeyValuePurgeOp", "PURGE"],
    ["Other", "unknown"],
    [undefined, "unknown"],
  ])("operation %s reads %s", (op, label) => expect(operationLabel(op)).toBe(label));

  it.each([
    [0, 0, "0 keys"],
    [1, 1, "1 / 1 key"],
    [10000, 12000, `${(10000).toLocaleString()} / ${(12000).toLocaleString()} keys`],
  ])("%d of %d keys read %s", (shown, total, text) => expect(keyCountText(shown, total)).toBe(text));

  const change = { id: "c1", key: "k", valueSize: 1, revision: 1, created: "2026-01-01T00:00:00Z", operation: "KeyValuePutOp" };
  it.each([
    ["a list of changes", [change], [change]],
    ["not a list", { id: "c1", key: "k" }, []],
    ["null", null, []],
    ["a list with entries that are not changes", [null, 3, "x", { key: "k" }, change], [change]],
  ])("a watch frame that is %s carries only its changes", (_, frame, changes) => expect(changesOf(frame)).toEqual(changes));

  it.each([
    ["a stop", { status: "stopped", reason: "not connected" }, { status: "stopped", reason: "not connected" }],
    ["a stop without a reason", { status: "stopped" }, { status: "stopped", reason: "the connection to the server is down" }],
    ["a resumption", { status: "resumed" }, { status: "resumed" }],
    ["a list of changes", [change], undefined],
    ["another object", { status: "other" }, undefined],
  ])("a watch frame that is %s announces its state, or none", (_, frame, state) => expect(watchStateOf(frame)).toEqual(state));

  it("keeps the newest changes up to the buffer size", () => {
    const rows = Array.from({ length: 100 }, (_, i) => i + 50);
    const changes = Array.from({ length: 50 }, (_, i) => i);
    const next = addChanges(rows, changes, 100);
    expect(next).toHaveLength(100);
    expect(next[0]).toBe(0);
    expect(next[99]).toBe(99);
  });

  it.each([
    [">", 100, true],
    ["  ", 100, false],
    [">", 5, false],
    [">", 10, true],
    [">", 1000, true],
    [">", 1001, false],
    [">", NaN, false],
  ])("watch of %j with buffer %d can start: %s", (keys, size, ok) => expect(canStartWatch(keys, size)).toBe(ok));

  it("reads a missing buffer size as 100 and keeps text that is not a number invalid", () => {
    expect(bufferSizeOf(undefined)).toBe(100);
    expect(bufferSizeOf("20")).toBe(20);
    expect(Number.isNaN(bufferSizeOf("abc"))).toBe(true);
  });

  it("cuts long keys in a change's tab label", () => {
    expect(changeTabLabel("a".repeat(41), 3, "b")).toBe(`${"a".repeat(37)}... (3) -> b`);
    expect(changeTabLabel("a".repeat(40), 3, "b")).toBe(`${"a".repeat(40)} (3) -> b`);
  });

  it("drops checked keys that are no longer listed", () => {
    expect(keepListed(["a", "b", "c"], ["c", "a"])).toEqual(["a", "c"]);
  });
});

describe("key rules and key errors", () => {
  it.each([
    ["", "Key is required"],
    ["orders.eu", undefined],
    ["a-b/c_d=e.1", undefined],
    ["with space", KEY_RULE_TEXT],
    [".leading", KEY_RULE_TEXT],
    ["trailing.", KEY_RULE_TEXT],
    ["star*", KEY_RULE_TEXT],
    ["x".repeat(101), "At most 100 characters"],
  ])("key %j: %s", (key, why) => expect(keyError(key)).toBe(why));

  it.each([
    ["nats: invalid key", KEY_RULE_TEXT],
    ["wrong last sequence: 5025", "The key changed since you loaded it: reload to see revision 5025"],
    ["nats: wrong last sequence: 7", "The key changed since you loaded it: reload to see revision 7"],
    ["context deadline exceeded", "context deadline exceeded"],
  ])("server text %j reads %j", (text, shown) => expect(keyChangeErrorText(text)).toBe(shown));
});

describe("watch buffer size", () => {
  it.each([
    [5, "The buffer size must be a whole number from 10 to 1000"],
    [NaN, "The buffer size must be a whole number from 10 to 1000"],
    [10.5, "The buffer size must be a whole number from 10 to 1000"],
    [1001, "The buffer size must be a whole number from 10 to 1000"],
    [10, undefined],
    [1000, undefined],
  ])("%d: %s", (size, why) => expect(bufferSizeError(size)).toBe(why));
});

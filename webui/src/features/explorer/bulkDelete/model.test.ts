import { describe, expect, it } from "vitest";
import {
  applyMessage,
  deleteButtonText,
  dialogTitle,
  isComplete,
  isSocketMessage,
  itemFromExplorerId,
  manyItemsText,
  singleResultToast,
  summaryToast,
  type BulkDeleteResult,
  type RunState,
} from "./model";

const result = (name: string, success: boolean, error?: string): BulkDeleteResult => ({
  type: "result",
  id: `stream-${name}`,
  name,
  itemType: "stream",
  success,
  durationMs: 12,
  ...(error ? { error } : {}),
});

describe("bulk-delete run", () => {
  it("starts counting at info, puts results on top and ignores other messages", () => {
    let s: RunState = { total: undefined, results: [result("old", true)] };
    s = applyMessage(s, { type: "info", totalItems: 2 });
    expect(s).toEqual({ total: 2, results: [] });
    s = applyMessage(s, result("a", true));
    s = applyMessage(s, { type: "error" });
    expect(isComplete(s)).toBe(false);
    s = applyMessage(s, result("b", false, "boom"));
    expect(s.results.map((r) => r.name)).toEqual(["b", "a"]);
    expect(isComplete(s)).toBe(true);
  });

  it.each([
    [{ type: "info", totalItems: 2 }, true],
    [{ type: "result" }, true],
    [null, false],
    [[{ type: "info" }], false],
    ["info", false],
    [{ totalItems: 2 }, false],
  ])("takes the frame %j as a message: %s", (frame, expected) => expect(isSocketMessage(frame)).toBe(expected));

  it.each([
    [[true, true, true], "3 items deleted successfully", "success"],
    [[true], "1 item deleted successfully", "success"],
    [[true, false], "1 item deleted successfully, 1 error", "success"],
    [[false, false], "0 items deleted successfully, 2 errors", "destructive"],
  ])("sums up %j", (outcomes, description, variant) => {
    const results = outcomes.map((ok, i) => result(`s${i}`, ok, ok ? undefined : "x"));
    expect(summaryToast({ total: results.length, results })).toMatchObject({ title: "Bulk Delete Complete", description, variant });
  });

  it("reports an empty run", () => {
    expect(summaryToast({ total: 0, results: [] }).description).toBe("No items found to delete.");
  });
});

describe("bulk-delete texts", () => {
  const one = [{ id: "kv-cfg", name: "cfg", type: "kv" as const }];
  const two = [...one, { id: "stream-s", name: "s", type: "stream" as const }];

  it("names one item by type and several by count", () => {
    expect([dialogTitle(one), deleteButtonText(one)]).toEqual(["Delete KV Bucket", "Delete KV Bucket"]);
    expect([dialogTitle(two), deleteButtonText(two)]).toEqual(["Delete Selected Items", "Delete 2 Items"]);
    expect(manyItemsText(2)).toBe("This will permanently delete 2 selected items. This action cannot be undone.");
  });

  it("tells success and failure of one item", () => {
    expect(singleResultToast(result("s", true), two[1])).toMatchObject({ title: "Stream deleted", description: "s has been deleted successfully." });
    expect(singleResultToast({ ...result("cfg", false), error: undefined }, one[0])).toMatchObject({
      title: "Failed to delete kv bucket",
      description: "An unknown error occurred.",
      durationMs: 4000,
    });
  });

  it.each([
    ["stream-orders", { name: "orders", type: "stream" }],
    ["kv-a-b", { name: "a-b", type: "kv" }],
    ["objectstore-files", { name: "files", type: "objectstore" }],
    ["microservice-x", undefined],
  ])("reads the explorer id %s", (id, item) => {
    expect(itemFromExplorerId(id)).toEqual(item && { id, ...item });
  });
});

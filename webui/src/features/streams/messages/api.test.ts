import { describe, expect, it } from "vitest";
import { nextHistoryStart } from "./api";

describe("message history paging", () => {
  it.each([
    [50, 101, 151],
    [49, 101, undefined],
    [0, 1, undefined],
  ])("a page of %d messages from %d continues at %s", (count, first, next) => {
    const page = Array.from({ length: count }, (_, i) => ({ sequence: first + i }));
    expect(nextHistoryStart(page)).toBe(next);
  });
});

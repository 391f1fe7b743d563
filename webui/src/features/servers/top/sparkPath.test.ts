import { describe, expect, it } from "vitest";
import { sparkPaths } from "./sparkPath";

// The y coordinates a path passes through at its points (the last pair of each segment).
const pointYs = (line: string) => [line.match(/^M[\d.]+,([\d.]+)/)![1], ...[...line.matchAll(/C[^C]*,([\d.]+)(?=C|$)/g)].map((m) => m[1])].map(Number);

describe("small chart paths", () => {
  it("has nothing to draw without values", () => expect(sparkPaths([], 48, 24)).toBeUndefined());

  it("draws one value as a flat line", () => expect(sparkPaths([5], 48, 24)!.line).toBe("M0,1L48,1"));

  it("scales from zero to the highest value, inside the padding", () => {
    expect(pointYs(sparkPaths([0, 5, 10], 48, 24)!.line)).toEqual([23, 12, 1]);
  });

  it("all zeros lie on the bottom line", () => expect(pointYs(sparkPaths([0, 0, 0], 48, 24)!.line)).toEqual([23, 23, 23]));

  it("the area closes along the bottom edge", () => expect(sparkPaths([1, 2], 48, 24)!.area).toMatch(/L48,24L0,24Z$/));

  it("a peak gets a flat tangent, so the curve does not rise above it", () => {
    const line = sparkPaths([0, 10, 0], 48, 24)!.line;
    const controls = [...line.matchAll(/C([\d.]+),([\d.]+),([\d.]+),([\d.]+)/g)].flatMap((m) => [Number(m[2]), Number(m[4])]);
    expect(Math.min(...controls)).toBeGreaterThanOrEqual(1);
  });
});

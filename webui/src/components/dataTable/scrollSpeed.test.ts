import { describe, expect, it } from "vitest";
import { markerInterval, markerPosition, nearEndWhileFast, ScrollSpeed } from "./scrollSpeed";

describe("scroll speed", () => {
  it("averages the last five speeds and keeps the direction of the last real movement", () => {
    const s = new ScrollSpeed();
    // Seven events 10 ms apart: the first gives no speed, then 6 speeds of which 5 count.
    [0, 10, 110, 210, 310, 410, 410.5].forEach((offset, i) => s.record(offset, i * 10));
    expect(s.average).toBeCloseTo((10 + 10 + 10 + 10 + 0.05) / 5);
    expect(s.direction).toBe("down");
    s.record(300, 80);
    expect(s.direction).toBe("up");
  });

  it.each([
    [{ average: 6, direction: "down" }, 9000, true],
    [{ average: 6, direction: "down" }, 8000, false],
    [{ average: 4, direction: "down" }, 9500, false],
    [{ average: 6, direction: "up" }, 9500, false],
  ])("asks for more when fast, downward and near the end: %j at %d", (s, offset, asks) => {
    // total 10000, visible 400, threshold 800: the line lies at 8000... minus half the view.
    expect(nearEndWhileFast(s, offset, 10_000, 400, 800)).toBe(asks);
  });

  it("moves the marker up with the speed, at most 400 px", () => {
    expect(markerPosition(10_000, 800, 0)).toBe(9200);
    expect(markerPosition(10_000, 800, 2)).toBe(9100);
    expect(markerPosition(10_000, 800, 100)).toBe(8800);
    expect(markerPosition(500, 800, 0)).toBe(0);
    expect(markerInterval({ average: 4, direction: "down" })).toBe(75);
    expect(markerInterval({ average: 4, direction: "up" })).toBe(150);
  });
});

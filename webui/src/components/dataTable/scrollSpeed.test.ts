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

  it.each([
    // total, threshold, speed, visible height: marker
    [10_000, 800, 0, 2000, 9200],
    [10_000, 800, 2, 2000, 9100],
    [10_000, 800, 100, 2000, 8800],
    [500, 800, 0, 2000, 0],
    // Never more than the view above the end, whose bottom must show it.
    [10_000, 500, 4, 618, 9383],
    [10_000, 800, 0, 618, 9383],
    [10_000, 800, 0, 0, 9200],
  ])("places the marker of %d px, threshold %d, at %d px/ms in %d px at %d", (total, threshold, speed, visible, top) => {
    expect(markerPosition(total, threshold, speed, visible)).toBe(top);
  });

  it("allows marker requests sooner while scrolling down fast", () => {
    expect(markerInterval({ average: 4, direction: "down" })).toBe(75);
    expect(markerInterval({ average: 4, direction: "up" })).toBe(150);
  });
});

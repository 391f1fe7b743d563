import { describe, expect, it } from "vitest";
import { barRows, clusterSummary } from "./model";

describe("dashboard model", () => {
  it("sorts bars largest first with their share of the largest, at least 2 % above 0", () => {
    expect(barRows([
      { name: "a", value: 1 },
      { name: "b", value: 1000 },
      { name: "c", value: 0 },
      { name: "d", value: 250 },
    ])).toEqual([
      { name: "b", value: 1000, widthPercent: 100 },
      { name: "d", value: 250, widthPercent: 25 },
      { name: "a", value: 1, widthPercent: 2 },
      { name: "c", value: 0, widthPercent: 0 },
    ]);
    expect(barRows([{ name: "z", value: 0 }])[0].widthPercent).toBe(0);
  });

  it("keeps counts beyond 2^53 exact beside smaller ones", () => {
    expect(barRows([
      { name: "small", value: 4503599627370496 },
      { name: "big", value: 9007199254740993n },
    ])).toEqual([
      { name: "big", value: 9007199254740993n, widthPercent: 100 },
      { name: "small", value: 4503599627370496, widthPercent: 50 },
    ]);
  });

  it("sums servers, connections, memory and distinct named clusters", () => {
    expect(
      clusterSummary([
        { info: { cluster: "east" }, stats: { connections: 2, mem: 100 } },
        { info: { cluster: "east" }, stats: { connections: 3, mem: 50 } },
        { info: { cluster: "" }, stats: { connections: 1 } },
        { info: { cluster: "west" } },
      ]),
    ).toEqual({ servers: 4, connections: 6, clusters: 2, mem: 150 });
  });
});

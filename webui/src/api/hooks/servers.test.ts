import { describe, expect, it } from "vitest";
import { clusterNames, serverTags } from "./servers";

describe("server suggestions", () => {
  const servers = [
    { info: { cluster: "west", tags: ["ssd", { az: "b" }] } },
    { info: { cluster: "east", tags: ["ssd", "gpu"] } },
    { info: { cluster: "" } },
  ];
  it("lists tags as text, map tags as key:value, sorted and once", () => {
    expect(serverTags(servers)).toEqual(["az:b", "gpu", "ssd"]);
  });
  it("lists the distinct named clusters, sorted", () => {
    expect(clusterNames(servers)).toEqual(["east", "west"]);
  });
});

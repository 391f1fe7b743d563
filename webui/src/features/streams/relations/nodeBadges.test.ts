import { describe, expect, it } from "vitest";
import type { StreamDTO } from "@/api/types";
import { compressionText, nodeBadges } from "./nodeBadges";

const stream = (more: Partial<StreamDTO["config"]> = {}, extra: Partial<StreamDTO> = {}): StreamDTO => ({
  config: { name: "S", subjects: ["a.1"], storage: "file", retention: "limits", num_replicas: 3, ...more },
  state: { messages: 1, bytes: 1500, consumer_count: 2 },
  ...extra,
});

describe("relation node badges", () => {
  it("names counts, size, replicas, storage, retention and consumers of a stream", () => {
    expect(nodeBadges(stream(), false).map((b) => b.text)).toEqual([
      "1 Msg",
      "1 Subject",
      "1.50 kB",
      "R3",
      "File Storage",
      "Limits Retention",
      "2 Consumers",
      "0 Tags",
      "No Compression",
    ]);
  });

  it("counts values of a bucket, adds the lag of a mirror and the cluster", () => {
    const texts = nodeBadges(stream({ mirror: { name: "KV_a" }, subjects: [] }, { mirror: { lag: 7 }, cluster: { name: "c1" } }), true).map((b) => b.text);
    expect(texts).toContain("1 Value");
    expect(texts).toContain("7 Lag");
    expect(texts).toContain("c1");
    expect(texts).not.toContain("2 Consumers");
    expect(nodeBadges(stream({ subjects: [] }), false)[1].tip).toBe("No subjects found");
    expect(nodeBadges(stream({}, { state: { messages: 1, bytes: 1500, consumer_count: 1 } }), false).map((b) => b.text)).toContain("1 Consumer");
  });

  it.each([
    [undefined, "No Compression"],
    ["none", "No Compression"],
    ["s2", "S2 Compression"],
    ["zstd", "Zstd Compression"],
  ])("compression %s", (c, text) => expect(compressionText(c)).toBe(text));
});

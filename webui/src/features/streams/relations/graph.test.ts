import { describe, expect, it } from "vitest";
import { buildGraph, layoutGraph, type RelationNode } from "./graph";

const stream = (name: string, more: Partial<RelationNode> = {}): RelationNode => ({
  stream: { config: { name }, state: { messages: 0, bytes: 0 } },
  ...more,
});

describe("buildGraph", () => {
  it("links sources and mirrors to the central stream with their colours and directions", () => {
    const root = stream("ORDERS", {
      mirrors_that_mirror_me: [stream("ORDERS_MIRROR")],
      streams_that_source_me: [stream("ALL")],
      my_source_streams: [stream("GONE", { not_found: true, stream: { config: { name: "GONE" }, state: { messages: 0, bytes: 0 } } })],
    });
    const { nodes, edges } = buildGraph(root);
    expect(nodes.map((n) => [n.id, n.relation])).toEqual([
      ["ORDERS", "central"],
      ["GONE", "my_source"],
      ["ORDERS_MIRROR", "mirrors_me"],
      ["ALL", "sourced_by_me"],
    ]);
    expect(edges.map((e) => [e.target, e.label, e.color, e.reversed])).toEqual([
      ["GONE", "Source", "#ef4444", true],
      ["ORDERS_MIRROR", "Mirror", "#2563eb", false],
      ["ALL", "Source", "#ea580c", false],
    ]);
  });

  it("makes one node of a stream named twice and one edge per relation", () => {
    const root = stream("A", { streams_that_source_me: [stream("B"), stream("B")], mirrors_that_mirror_me: [stream("B")] });
    const { nodes, edges } = buildGraph(root);
    expect(nodes).toHaveLength(2);
    expect(edges.map((e) => e.id)).toEqual(["A-B-mirrors_me", "A-B-sourced_by_me"]);
  });

  it("numbers streams without a name in the order of the walk, the same for the same answer", () => {
    const root = stream("A", { my_source_streams: [{ not_found: true }, { not_found: true }], streams_that_source_me: [{}] });
    const first = buildGraph(root);
    expect(first.nodes.map((n) => n.id)).toEqual(["A", "unknown.0", "unknown.1", "unknown.2"]);
    expect(buildGraph(root)).toEqual(first);
  });
});

describe("layoutGraph", () => {
  it("puts a child below its parent top to bottom and beside it left to right", () => {
    const { nodes, edges } = buildGraph(stream("A", { mirrors_that_mirror_me: [stream("B")] }));
    const tb = layoutGraph(nodes, edges, "TB");
    expect(tb.B.y).toBeGreaterThan(tb.A.y);
    const lr = layoutGraph(nodes, edges, "LR");
    expect(lr.B.x).toBeGreaterThan(lr.A.x);
  });
});

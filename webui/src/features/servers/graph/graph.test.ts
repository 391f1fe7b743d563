import { describe, expect, it } from "vitest";
import type { RemoteGateway, Server } from "../types";
import { barPercent, buildEdges } from "./edges";
import { layoutNodes } from "./layout";

function server(id: string, cluster?: string, extra: Partial<Server> = {}, leafs = 0): Server {
  return {
    info: { name: id, host: "", id, cluster, ver: "", seq: 0, jetstream: true, time: "" },
    stats: {},
    gatewayz: null,
    leafz: leafs ? { server_id: id, now: "", leafnodes: leafs, leafs: [] } : null,
    connz: null,
    rtt: "",
    ...extra,
  };
}

const ALL = { showRoutes: true, showGatewayOut: true, showGatewayIn: true };

describe("graph layout", () => {
  it("three servers of cluster a and two of b give frames of two rows and one row", () => {
    const nodes = layoutNodes([server("a1", "a"), server("a2", "a"), server("a3", "a"), server("b1", "b"), server("b2", "b")]);
    const frames = nodes.filter((n) => n.type === "group");
    expect(frames.map((f) => f.type === "group" && [f.id, f.position.x, f.width, f.height])).toEqual([
      ["cluster-a", 50, 500, 620],
      ["cluster-b", 590, 500, 360],
    ]);
    const a3 = nodes.find((n) => n.id === "a3")!;
    expect([a3.position, a3.type === "server" && a3.parentId]).toEqual([{ x: 50, y: 310 }, "cluster-a"]);
  });

  it("in a cluster of four, the two servers with leaf nodes go to the second row with leaf nodes under the frame", () => {
    const nodes = layoutNodes([server("s1", "c", {}, 1), server("s2", "c", {}, 2), server("s3", "c"), server("s4", "c")]);
    const byId = Object.fromEntries(nodes.map((n) => [n.id, n.position]));
    expect([byId.s3.y, byId.s4.y, byId.s1.y, byId.s2.y]).toEqual([50, 50, 310, 310]);
    expect(byId["leaf-s1"]).toEqual({ x: 50 + 50 + 0 + 90 - 30, y: 50 + 620 + 40 });
    expect(byId["leaf-s2"]).toEqual({ x: 50 + 50 + 200 + 90 - 30, y: 710 });
  });

  it("servers without a cluster get absolute positions and no frame", () => {
    const nodes = layoutNodes([server("x")]);
    expect(nodes).toHaveLength(1);
    expect(nodes[0]).toMatchObject({ id: "x", position: { x: 50, y: 50 } });
    expect("parentId" in nodes[0]).toBe(false);
  });
});

describe("graph lines", () => {
  const routes = (to: string, msgs: number) => ({ routes: [{ rid: 1, name: to, sent: { msgs, bytes: 0 }, received: { msgs: 0, bytes: 0 }, pending: 0 }] });

  it("two servers routed to each other give one line per direction", () => {
    const edges = buildEdges([server("a", "c", { stats: routes("b", 5) }), server("b", "c", { stats: routes("a", 0) })], ALL, undefined);
    expect(edges.map((e) => [e.id, e.animated, e.strokeWidth])).toEqual([
      ["route-a-b", true, 2],
      ["route-b-a", false, 1],
    ]);
  });

  it("routes are drawn only with their switch", () => {
    expect(buildEdges([server("a", "c", { stats: routes("b", 5) }), server("b", "c")], { ...ALL, showRoutes: false }, undefined)).toEqual([]);
  });

  it("nothing focused draws every line faint; focusing a server raises its lines", () => {
    const servers = [server("a", "c", { stats: routes("b", 0) }), server("b", "c", { stats: routes("a", 0) }), server("z", "c", { stats: routes("a", 0) })];
    expect(new Set(buildEdges(servers, ALL, undefined).map((e) => e.opacity))).toEqual(new Set([0.1]));
    const focused = buildEdges(servers, ALL, "b");
    expect(focused.filter((e) => e.opacity === 1).map((e) => e.id)).toEqual(["route-a-b", "route-b-a"]);
  });

  it("an outbound gateway named like no listed cluster draws no line", () => {
    const gw = (name: string): Record<string, RemoteGateway> => ({ [name]: { configured: true, connection: { cid: 1, ip: "", port: 0, uptime: "", pending_bytes: 0, in_msgs: 0, out_msgs: 3, in_bytes: 0, out_bytes: 0, subscriptions: 0 } } });
    const withGw = (name: string) => ({ gatewayz: { server_id: "a", now: "", outbound_gateways: gw(name), inbound_gateways: null } });
    expect(buildEdges([server("a", "east", withGw("nowhere")), server("b", "west")], ALL, undefined)).toEqual([]);
    expect(buildEdges([server("a", "east", withGw("west")), server("b", "west")], ALL, undefined).map((e) => [e.id, e.target, e.animated])).toEqual([
      ["gw-out-a-west", "b", true],
    ]);
  });

  it("a leaf line is bright only while its server is focused", () => {
    const servers = [server("a", "c", {}, 2)];
    expect(buildEdges(servers, ALL, undefined)).toMatchObject([{ id: "server-leaf-a", target: "leaf-a", opacity: 0.1 }]);
    expect(buildEdges(servers, ALL, "a")).toMatchObject([{ opacity: 1 }]);
  });

  it.each([
    [50, 100, 50],
    [300, 100, 100],
    [0, 0, 0],
  ])("bar of %d used of %d is %d%%", (used, max, pct) => expect(barPercent(used, max)).toBe(pct));
});

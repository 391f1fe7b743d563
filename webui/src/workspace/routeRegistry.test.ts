import { describe, expect, it } from "vitest";
import { RouteRegistry } from "./routeRegistry";
import { ROUTE_TABLE } from "./routeTable";

describe("RouteRegistry", () => {
  it("refuses a route registered twice", () => {
    const r = new RouteRegistry();
    const def = { route: "x", icon: null, page: () => null, children: {} };
    r.register(def);
    expect(() => r.register(def)).toThrow("route id x already registered");
  });

  it("knows the workspace routes in registration order with their child routes", () => {
    expect(ROUTE_TABLE.map(([route]) => route)).toEqual([
      "dashboard",
      "stream-form",
      "consumer-form",
      "stream",
      "consumerDetails",
      "messageDetails",
      "accountInfo",
      "kv",
      "kv-watch-change",
      "kv-form",
      "objectStore",
      "servers",
      "serverDetails",
      "microservice",
      "microservice-instance",
    ]);
    expect(Object.fromEntries(ROUTE_TABLE)["servers"]).toEqual(["list", "raft", "graph", "top"]);
  });
});

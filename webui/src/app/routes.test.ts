import { describe, expect, it } from "vitest";
import { ROUTE_TABLE } from "@/workspace/routeTable";
import { createRouteRegistry } from "./routes";

describe("createRouteRegistry", () => {
  // The features register the routes in an order of their own, not the table's.
  it("registers every workspace route once with its child routes", () => {
    const registry = createRouteRegistry();
    expect([...registry.names()].sort()).toEqual(ROUTE_TABLE.map(([route]) => route).sort());
    for (const [route, children] of ROUTE_TABLE) expect(Object.keys(registry.get(route)!.children)).toEqual(children);
  });
});

import { describe, expect, it } from "vitest";
import { ROUTE_TABLE } from "@/workspace/routeTable";
import { createRouteRegistry } from "./routes";

describe("createRouteRegistry", () => {
  // Feature routes come first and placeholders fill the rest, so the order of
  // registration is not the table's.
  it("registers every workspace route once with its child routes", () => {
    const registry = createRouteRegistry();
    expect([...registry.names()].sort()).toEqual(ROUTE_TABLE.map(([route]) => route).sort());
    for (const [route, children] of ROUTE_TABLE) expect(Object.keys(registry.get(route)!.children)).toEqual(children);
  });

  it("gives the dashboard its own pages, not the placeholder", () => {
    const registry = createRouteRegistry();
    expect(registry.get("dashboard")!.children.overview).not.toBe(registry.get("stream")!.children.messages);
  });
});

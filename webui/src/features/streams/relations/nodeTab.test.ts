import { describe, expect, it } from "vitest";
import { tabForNode } from "./nodeTab";

describe("tabForNode", () => {
  it.each([
    ["KV_orders", "kv", "orders"],
    ["ORDERS", "stream", "ORDERS"],
    ["KVX", "stream", "KVX"],
  ])("%s opens %s %s on its configuration", (name, route, instance) => {
    const tab = tabForNode(name);
    expect([tab.route, tab.routeInstanceId, tab.label, tab.activeChildRoute.route]).toEqual([route, instance, instance, "config"]);
  });
});

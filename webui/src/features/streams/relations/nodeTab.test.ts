import { describe, expect, it } from "vitest";
import { tabForNode } from "./nodeTab";

describe("tabForNode", () => {
  it.each([
    ["KV_orders", true, "kv", "orders", "content"],
    ["ORDERS", true, "stream", "ORDERS", "config"],
    ["KV_orders", false, "stream", "KV_orders", "config"],
  ])("%s in bucket mode %s opens %s %s", (name, bucketMode, route, instance, child) => {
    const tab = tabForNode(name, bucketMode);
    expect([tab.route, tab.routeInstanceId, tab.label, tab.activeChildRoute.route]).toEqual([route, instance, instance, child]);
  });
});

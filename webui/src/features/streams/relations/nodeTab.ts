// The tab a click on a relations graph node opens: a key-value bucket's
// backing stream ("KV_" + bucket) opens the bucket's own tab.
export function tabForNode(streamName: string) {
  const route = streamName.startsWith("KV_") ? "kv" : "stream";
  const instance = route === "kv" ? streamName.slice("KV_".length) : streamName;
  return { route, routeInstanceId: instance, label: instance, activeChildRoute: { route: "config" }, nonTemporaryOpen: true };
}

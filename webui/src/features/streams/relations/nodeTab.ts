// The tab a click on a relations graph node opens. In bucket mode a backing
// stream of a key-value bucket ("KV_" + bucket) opens the bucket's own tab.
export function tabForNode(streamName: string, bucketMode: boolean) {
  if (bucketMode && streamName.startsWith("KV_")) {
    const bucket = streamName.slice("KV_".length);
    return { route: "kv", routeInstanceId: bucket, label: bucket, activeChildRoute: { route: "content" }, nonTemporaryOpen: true };
  }
  return { route: "stream", routeInstanceId: streamName, label: streamName, activeChildRoute: { route: "config" }, nonTemporaryOpen: true };
}

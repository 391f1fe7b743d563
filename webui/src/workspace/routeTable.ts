// The workspace routes and their child routes, in registration order.
export const ROUTE_TABLE: [string, string[]][] = [
  ["dashboard", ["overview"]],
  ["stream-form", ["create", "edit", "duplicate", "mirror"]],
  ["consumer-form", ["create", "edit", "duplicate"]],
  ["stream", ["messages", "config", "consumers", "relations"]],
  ["consumerDetails", ["overview"]],
  ["messageDetails", ["overview"]],
  ["accountInfo", ["overview"]],
  ["kv", ["content", "watch", "config", "relations"]],
  ["kv-watch-change", ["content"]],
  ["kv-form", ["create", "edit", "duplicate", "mirror"]],
  ["objectStore", ["content", "config"]],
  ["servers", ["list", "raft", "graph", "top"]],
  ["serverDetails", ["overview", "leafs", "inboundGateways", "outboundGateways"]],
  ["microservice", ["instances"]],
  ["microservice-instance", ["endpoints", "metadata"]],
];

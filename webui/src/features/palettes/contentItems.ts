// The items of the content palette: the general pages, then every object of the
// connection by name.
import type { OpenTabRequest } from "@/workspace/model";

export interface ContentItem {
  id: string;
  search: string;
  label: string;
  group: "General" | "Cluster Content";
  icon: "dashboard" | "servers" | "account" | "stream" | "kv" | "objectstore" | "service" | "server";
  request: OpenTabRequest;
}

const tab = (route: string, child: string, label: string, instance = "", matchRoute = false): OpenTabRequest => ({
  route,
  routeInstanceId: instance,
  label,
  activeChildRoute: { route: child },
  nonTemporaryOpen: true,
  focus: true,
  ...(matchRoute ? { existingMatcher: (t: { route: string }) => t.route === route, forceChildRouteChange: true } : {}),
});

export const GENERAL_ITEMS: ContentItem[] = [
  { id: "dashboard", search: "Dashboard", label: "Dashboard", group: "General", icon: "dashboard", request: tab("dashboard", "overview", "Dashboard") },
  { id: "servers-list", search: "Servers: Overview", label: "Servers: Overview", group: "General", icon: "servers", request: tab("servers", "list", "Servers", "", true) },
  { id: "servers-graph", search: "Servers: Graph", label: "Servers: Graph", group: "General", icon: "servers", request: tab("servers", "graph", "Servers", "", true) },
  { id: "servers-top", search: "Servers: Top", label: "Servers: Top", group: "General", icon: "servers", request: tab("servers", "top", "Servers", "servers", true) },
  { id: "account", search: "Account", label: "Account", group: "General", icon: "account", request: tab("accountInfo", "overview", "Account") },
];

export interface ContentLists {
  streams: string[];
  kvs: string[];
  objectStores: string[];
  services: string[];
  servers: { id: string; name: string }[];
}

export function contentItems(lists: ContentLists): ContentItem[] {
  const items: ContentItem[] = [...GENERAL_ITEMS];
  const add = (item: ContentItem) => {
    if (!items.some((i) => i.id === item.id)) items.push(item);
  };
  const obj = (prefix: string, label: string, route: string, child: string, icon: ContentItem["icon"]) => (name: string) =>
    add({ id: `${prefix}-${name}`, search: `${label}${name}`, label: `${label}${name}`, group: "Cluster Content", icon, request: tab(route, child, name, name) });
  lists.streams.forEach(obj("stream", "Stream: ", "stream", "messages", "stream"));
  lists.kvs.forEach(obj("kv", "KV: ", "kv", "content", "kv"));
  lists.objectStores.forEach(obj("objectstore", "Object Bucket: ", "objectStore", "content", "objectstore"));
  lists.services.forEach(obj("microservice", "Microservice: ", "microservice", "instances", "service"));
  for (const s of lists.servers) {
    add({ id: `server-${s.id}`, search: `Server: ${s.name}`, label: `Server: ${s.name}`, group: "Cluster Content", icon: "server", request: tab("serverDetails", "overview", s.name, s.id) });
  }
  return items;
}

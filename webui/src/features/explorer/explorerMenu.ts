import type { ContextMenuItem } from "@/lib/contextMenu";
import type { OpenTabRequest, Params } from "@/workspace/model";
import type { ExplorerEntry } from "./model";

export interface MenuActions {
  openTab: (req: OpenTabRequest) => void;
  copyConfig: (kind: "stream" | "kv", name: string) => void;
  saveConfig: (kind: "stream" | "kv", name: string) => void;
  copyText: (text: string) => void;
  deleteSelection: () => void;
}

// The NATS CLI command that shows an object, with the connection's context when known.
export function cliInfoCommand(kind: "stream" | "kv", name: string, contextName: string | undefined): string {
  const prefix = contextName ? `nats --context ${contextName} ` : "nats ";
  return `${prefix}${kind} info ${name}`;
}

function formItems(kind: "stream" | "kv", name: string, a: MenuActions, cliContext: { isContext: boolean; name?: string }): ContextMenuItem[] {
  const form = kind === "stream" ? "stream-form" : "kv-form";
  const param: Params = kind === "stream" ? { streamName: name } : { bucketName: name };
  const items: ContextMenuItem[] = [
    { label: "Edit", handler: () => a.openTab({ route: form, routeInstanceId: name, label: `Edit -> ${name}`, activeChildRoute: { route: "edit", params: param } }) },
    {
      label: "Duplicate",
      handler: () =>
        a.openTab({
          route: form,
          routeInstanceId: kind === "kv" ? `${name}-duplicate` : name,
          label: `Duplicate ${name}`,
          activeChildRoute: { route: "duplicate", params: param },
        }),
    },
    {
      label: "Create Mirror",
      handler: () =>
        a.openTab({
          route: form,
          routeInstanceId: `mirror-${name}`,
          label: `Create Mirror of ${name}`,
          activeChildRoute: { route: "mirror", params: param },
          nonTemporaryOpen: true,
        }),
    },
    { isSeparator: true },
    { label: "Copy Config", handler: () => a.copyConfig(kind, name) },
    { label: kind === "stream" ? "Save Config" : "Save KV Bucket Config", handler: () => a.saveConfig(kind, name) },
  ];
  if (cliContext.isContext) {
    items.push({
      label: kind === "stream" ? "Copy 'nats stream info' Command" : "Copy 'nats kv info' Command",
      handler: () => a.copyText(cliInfoCommand(kind, name, cliContext.name)),
    });
  }
  if (kind === "kv") items.push({ isSeparator: true });
  return items;
}

// The native menu of an explorer entry; services have none.
export function entryMenu(entry: ExplorerEntry, a: MenuActions, cliContext: { isContext: boolean; name?: string }): ContextMenuItem[] {
  const name = entry.routeInstanceId;
  let items: ContextMenuItem[] = [];
  if (entry.id.startsWith("stream-")) items = formItems("stream", name, a, cliContext);
  else if (entry.id.startsWith("kv-")) items = formItems("kv", name, a, cliContext);
  else if (!entry.id.startsWith("objectstore-")) return [];
  if (items.length > 0 && !items[items.length - 1].isSeparator) items.push({ isSeparator: true });
  items.push({ label: "Delete", handler: () => a.deleteSelection() });
  return items;
}

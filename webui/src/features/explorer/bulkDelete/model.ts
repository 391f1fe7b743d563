// The bulk deletion of streams, key-value buckets and object stores over the
// backend's bulk-delete socket: items, messages, and the texts the dialog shows.

export type BulkDeleteType = "stream" | "kv" | "objectstore";

export interface BulkDeleteItem {
  id: string;
  name: string;
  type: BulkDeleteType;
}

export interface BulkDeleteResult {
  type: "result";
  id: string;
  name: string;
  itemType: BulkDeleteType;
  success: boolean;
  durationMs: number;
  error?: string;
}

export const TYPE_LABELS: Record<BulkDeleteType, string> = {
  stream: "Stream",
  kv: "KV Bucket",
  objectstore: "Object Bucket",
};

// The tab route that shows an object of each type.
export const TYPE_ROUTES: Record<BulkDeleteType, string> = {
  stream: "stream",
  kv: "kv",
  objectstore: "objectStore",
};

export interface RunState {
  total: number | undefined;
  results: BulkDeleteResult[];
}

export type SocketMessage = { type: "info"; totalItems: number } | BulkDeleteResult | { type: string };

// A frame of the bulk-delete socket: an object with a type; anything else is no message.
export function isSocketMessage(frame: unknown): frame is SocketMessage {
  return !!frame && typeof frame === "object" && typeof (frame as { type?: unknown }).type === "string";
}

// A socket message applied to the run: `info` announces the total and empties the
// results, `result` goes on top; anything else changes nothing.
export function applyMessage(state: RunState, msg: SocketMessage): RunState {
  if (msg.type === "info") return { total: (msg as { totalItems: number }).totalItems, results: [] };
  if (msg.type === "result") return { ...state, results: [msg as BulkDeleteResult, ...state.results] };
  return state;
}

export const isComplete = (s: RunState) => s.total !== undefined && s.results.length >= s.total;

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function dialogTitle(items: BulkDeleteItem[]): string {
  return items.length === 1 ? `Delete ${TYPE_LABELS[items[0].type]}` : "Delete Selected Items";
}

export function deleteButtonText(items: BulkDeleteItem[]): string {
  return items.length === 1 ? `Delete ${TYPE_LABELS[items[0].type]}` : `Delete ${items.length} ${items.length === 1 ? "Item" : "Items"}`;
}

export function manyItemsText(count: number): string {
  return `This will permanently delete ${count} selected item${count === 1 ? "" : "s"}. This action cannot be undone.`;
}

export interface ToastText {
  title: string;
  description: string;
  variant: "success" | "destructive";
  durationMs: number;
}

export function singleResultToast(result: BulkDeleteResult | undefined, item: BulkDeleteItem): ToastText {
  const label = TYPE_LABELS[item.type];
  if (result?.success) {
    return { title: `${label} deleted`, description: `${item.name} has been deleted successfully.`, variant: "success", durationMs: 3000 };
  }
  return {
    title: `Failed to delete ${label.toLowerCase()}`,
    description: result?.error || "An unknown error occurred.",
    variant: "destructive",
    durationMs: 4000,
  };
}

export function summaryToast(state: RunState): ToastText {
  if (!state.total) return { title: "Bulk Delete Complete", description: "No items found to delete.", variant: "success", durationMs: 3000 };
  const ok = state.results.filter((r) => r.success).length;
  const failed = state.results.length - ok;
  let description = `${plural(ok, "item")} deleted successfully`;
  if (failed > 0) description += `, ${plural(failed, "error")}`;
  return { title: "Bulk Delete Complete", description, variant: ok > 0 ? "success" : "destructive", durationMs: 3000 };
}

// The explorer identifier of an object carries its kind: "stream-", "kv-", "objectstore-".
export function itemFromExplorerId(id: string): BulkDeleteItem | undefined {
  for (const type of ["stream", "kv", "objectstore"] as const) {
    if (id.startsWith(`${type}-`)) return { id, name: id.slice(type.length + 1), type };
  }
  return undefined;
}

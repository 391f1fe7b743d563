// Object store answers and the small rules of its pages.
import type { ObjectStoreDTO } from "@/api/types";
import type { WholeNumber } from "@/lib/wholeNumber";

export interface ObjectDTO {
  name: string;
  size: WholeNumber;
  mtime: string;
}

export type StoreDTO = ObjectStoreDTO & {
  ttl_str?: string;
  stream?: { config?: { max_bytes?: WholeNumber }; cluster?: { name?: string } };
};

export const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

// Tiles are 130 px wide with 8 px gaps.
export const gridColumns = (width: number) => Math.max(1, Math.floor((width + 8) / 138));

export const overwriteQuestion = (n: number) => `The upload would overwrite ${n} existing ${plural(n, "object")}. Do you want to continue?`;
export const downloadQuestion = (n: number) => `The download would overwrite ${n} existing files on your local drive. Do you want to continue?`;

// A plain click selects one tile; with a modifier it toggles the tile.
export function clickSelection(selected: string[], name: string, modified: boolean): string[] {
  const base = modified ? selected : [];
  return base.includes(name) ? base.filter((n) => n !== name) : [...base, name];
}

// A right click keeps a selection it lands in; elsewhere it selects as a click would.
export function contextSelection(selected: string[], name: string, modified: boolean): string[] {
  if (!modified) return selected.includes(name) ? selected : [name];
  return selected.includes(name) ? selected : [...selected, name];
}

// "Download selected object", "Delete 3 selected objects".
export const selectionAction = (verb: string, n: number, noun = "object") => `${verb} ${n > 1 ? `${n} ` : ""}selected ${plural(n, noun)}`;

export type SortField = "name" | "size" | "modTime";
export type SortDirection = "asc" | "desc";
export type SortKey = `${SortField}${"Asc" | "Desc"}`;

export const SORT_FIELDS: { field: SortField; label: string }[] = [
  { field: "name", label: "Name" },
  { field: "size", label: "Size" },
  { field: "modTime", label: "Last Modfied" },
];

export const sortKey = (field: SortField, direction: SortDirection): SortKey => `${field}${direction === "asc" ? "Asc" : "Desc"}`;

export function parseSortKey(key: SortKey): { field: SortField; direction: SortDirection } {
  const direction = key.endsWith("Desc") ? "desc" : "asc";
  return { field: key.slice(0, key.length - (direction === "desc" ? 4 : 3)) as SortField, direction };
}

// The payload of the shell's file-drop events.
export interface FileDropEvent {
  type: "hover" | "drop" | "cancel";
  paths: string[];
  label: string;
}

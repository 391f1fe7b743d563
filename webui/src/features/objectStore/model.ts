// Object store answers and the small rules of its pages.
import type { ObjectStoreDTO } from "@/api/types";

export interface ObjectDTO {
  name: string;
  size: number;
  mtime: string;
}

export type StoreDTO = ObjectStoreDTO & {
  ttl_str?: string;
  stream?: { config?: { max_bytes?: number }; cluster?: { name?: string } };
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

// Object store answers and the small rules of its pages.
import type { ObjectStoreDTO } from "@/api/types";
import type { WholeNumber } from "@/lib/wholeNumber";
import type { TransferStart } from "./api";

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

// The names a question lists in full; beyond them it counts the rest.
const NAMES_LISTED = 5;

const listNames = (names: string[]) =>
  names.length <= NAMES_LISTED ? names.join(", ") : `${names.slice(0, NAMES_LISTED).join(", ")} and ${names.length - NAMES_LISTED} more`;

// The upload asked again at the user's yes: objects were stored since under
// names it uploads (`added`, which the question before did not count); it
// would now overwrite `n` objects in all.
export const overwriteQuestionAgain = (n: number, added: string[]) =>
  `Since you were asked, ${added.length} more ${plural(added.length, "object")} would be overwritten: ${listNames(added)}. ${overwriteQuestion(n)}`;

// Asks whether a transfer may overwrite `conflicts`; `asked` holds what the
// question before counted, none at the first question.
export type AskOverwrite = (conflicts: string[], asked: string[]) => Promise<boolean>;

// Starts a transfer, asking first what it would overwrite. With `askAgain` the
// transfer is planned again at the user's yes: when it would now overwrite a
// name the question did not count (stored meanwhile from elsewhere), the user
// is asked again; otherwise it goes on.
export async function startAsking(
  send: (confirm: boolean) => Promise<TransferStart>,
  askOverwrite: AskOverwrite,
  askAgain: boolean,
): Promise<TransferStart | undefined> {
  let answer = await send(false);
  let asked: string[] = [];
  while (!answer.ok && "conflicts" in answer) {
    if (!(await askOverwrite(answer.conflicts, asked))) return undefined;
    if (!askAgain) return send(true);
    asked = answer.conflicts;
    answer = await send(false);
    if (!answer.ok && "conflicts" in answer && answer.conflicts.every((name) => asked.includes(name))) return send(true);
  }
  return answer;
}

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

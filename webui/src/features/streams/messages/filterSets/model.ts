import type { Filters } from "../filters";

export type FilterSetScope = "stream" | "connection" | "global";

export interface FilterSetDTO {
  id: string;
  name: string;
  scope: FilterSetScope;
  filters: Filters | null;
  connection_id?: string;
  stream_name?: string;
  created_at?: string;
  updated_at?: string;
}

// What the page has applied: loose filters, or a saved set as stored or with
// changes not yet saved.
export type ActiveFilterDetails =
  | { type: "nonSavedFilters"; filters: Filters }
  | { type: "filterSet"; filterSetId: string; state: "saved" | "unsaved"; unsavedFilters?: Filters };

export const SCOPES: FilterSetScope[] = ["stream", "connection", "global"];

export const SCOPE_LABELS: Record<FilterSetScope, string> = { stream: "Stream", connection: "Connection", global: "Global" };

const scopeRank = (scope: string) => {
  const i = SCOPES.indexOf(scope as FilterSetScope);
  return i < 0 ? SCOPES.length : i;
};

// Sets in scope order (stream, connection, global), keeping the given order within a scope.
export const sortByScope = (sets: FilterSetDTO[]) => [...sets].sort((a, b) => scopeRank(a.scope) - scopeRank(b.scope));

export const sortByScopeAndName = (sets: FilterSetDTO[]) =>
  [...sets].sort((a, b) => scopeRank(a.scope) - scopeRank(b.scope) || a.name.localeCompare(b.name));

export const scopeLabel = (scope: string) => SCOPE_LABELS[scope as FilterSetScope] ?? scope.charAt(0).toUpperCase() + scope.slice(1);

// Same keys with equal values.
export function sameFilters(a: Filters, b: Filters): boolean {
  const keys = Object.keys(a) as (keyof Filters)[];
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => b[k] === a[k]);
}

const findSet = (sets: FilterSetDTO[] | undefined, id: string) => sets?.find((s) => s.id === id);

// The filters in effect: the loose ones, or those of the applied set (as saved
// or as changed) while the set is in the list.
export function activeFiltersOf(details: ActiveFilterDetails | undefined, sets: FilterSetDTO[] | undefined): Filters {
  if (!details) return {};
  if (details.type === "nonSavedFilters") return { ...details.filters };
  const set = findSet(sets, details.filterSetId);
  if (!set) return {};
  return { ...(details.state === "unsaved" ? details.unsavedFilters : set.filters) };
}

// The details after the filters were changed to `next`. Loose filters stay
// loose (none left means nothing applied); an applied set is "saved" while the
// filters equal its own and "unsaved" otherwise.
export function detailsAfterEdit(
  details: ActiveFilterDetails | undefined,
  next: Filters,
  sets: FilterSetDTO[] | undefined,
): ActiveFilterDetails | undefined {
  const set = details?.type === "filterSet" ? findSet(sets, details.filterSetId) : undefined;
  if (set) {
    return sameFilters(next, set.filters ?? {})
      ? { type: "filterSet", filterSetId: set.id, state: "saved" }
      : { type: "filterSet", filterSetId: set.id, state: "unsaved", unsavedFilters: next };
  }
  if (Object.keys(next).length === 0) return undefined;
  return { type: "nonSavedFilters", filters: next };
}

export const appliedSet = (set: FilterSetDTO): ActiveFilterDetails => ({ type: "filterSet", filterSetId: set.id, state: "saved" });

// The details once the list of sets is known: an applied set that left the
// list leaves its unsaved changes as loose filters, or nothing.
export function detailsAfterListChange(details: ActiveFilterDetails | undefined, sets: FilterSetDTO[]): ActiveFilterDetails | undefined {
  if (details?.type !== "filterSet" || findSet(sets, details.filterSetId)) return details;
  if (details.state === "unsaved" && details.unsavedFilters && Object.keys(details.unsavedFilters).length > 0) {
    return { type: "nonSavedFilters", filters: details.unsavedFilters };
  }
  return undefined;
}

// Sets the page may save into: connection-scoped sets of other connections are not offered.
export const selectableSets = (sets: FilterSetDTO[], connectionId: string) =>
  sets.filter((s) => s.scope !== "connection" || s.connection_id === connectionId);

export const MAX_NAME_LENGTH = 35;

// Why a filter set name is refused, or undefined: one rule for saving a new
// set and for renaming one, so a name that can be saved can be kept.
export function filterSetNameError(name: string): string | undefined {
  const trimmed = name.trim();
  if (trimmed === "") return "Name is required";
  if (trimmed.length > MAX_NAME_LENGTH) return `Name must be ${MAX_NAME_LENGTH} characters or less`;
  if (/\p{Cc}/u.test(trimmed)) return "Name cannot contain control characters";
  return undefined;
}

// The lines of a set's expanded row: start sequence, subject, start date; the
// date is formatted by the caller.
export function filterLines(filters: Filters | null): { id: keyof Filters; label: string; value: string | undefined }[] {
  if (!filters || Object.keys(filters).length === 0) return [];
  return [
    { id: "sequence", label: "Start Sequence", value: filters.sequence },
    { id: "subject", label: "Subject", value: filters.subject },
    { id: "date", label: "Start Date", value: filters.date },
  ];
}

export const EMPTY_VALUE_TEXT: Record<keyof Filters, string> = { subject: "(empty)", sequence: "(not set)", date: "(not set)" };

// What a save sends when the server's record may have changed since the form
// opened (another window, another client): the fields the user changed, on top
// of the server's current record. A field compares `edited` with `start`, what
// the form started from; one the user left alone takes `current`'s value, so a
// save never writes back what changed elsewhere in the meantime.
export function applyEdits<T>(start: T, edited: T, current: T): T {
  return mergeEdits(start, edited, current).merged;
}

// A field both the user and someone else changed since the form opened, each
// to another value: the user's value is the one merged.
export interface EditConflict {
  // The keys that lead to the field.
  path: string[];
  current: unknown;
  edited: unknown;
}

export interface MergedEdits<T> {
  merged: T;
  conflicts: EditConflict[];
}

// `applyEdits`, and the fields where the user's edit overrides a change made
// elsewhere.
export function mergeEdits<T>(start: T, edited: T, current: T): MergedEdits<T> {
  const conflicts: EditConflict[] = [];
  const merged = merge(start, edited, current, [], conflicts) as T;
  return { merged, conflicts };
}

// A key of `start` that `edited` no longer holds is the user's removal, an edit
// like any other: the walk covers the keys of both, and a key whose merge is
// undefined is left out.
function merge(start: unknown, edited: unknown, current: unknown, path: string[], conflicts: EditConflict[]): unknown {
  if (isRecord(start) && isRecord(edited) && isRecord(current)) {
    const merged: Record<string, unknown> = { ...current };
    for (const key of new Set([...Object.keys(start), ...Object.keys(edited)])) {
      const value = merge(start[key], edited[key], current[key], [...path, key], conflicts);
      if (value === undefined) delete merged[key];
      else merged[key] = value;
    }
    return merged;
  }
  if (sameValue(start, edited)) return current;
  if (!sameValue(start, current) && !sameValue(edited, current)) conflicts.push({ path, current, edited });
  return edited;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype;

// Lists and values compare by content: a list the user left alone is not an
// edit. A key holding undefined is no key, as JSON writes it.
export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  if (isRecord(a) && isRecord(b)) return [...new Set([...Object.keys(a), ...Object.keys(b)])].every((k) => sameValue(a[k], b[k]));
  return false;
}

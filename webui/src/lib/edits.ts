// What a save sends when the server's record may have changed since the form
// opened (another window, another client): the fields the user changed, on top
// of the server's current record. A field compares `edited` with `start`, what
// the form started from; one the user left alone takes `current`'s value, so a
// save never writes back what changed elsewhere in the meantime.
export function applyEdits<T>(start: T, edited: T, current: T): T {
  if (isRecord(start) && isRecord(edited) && isRecord(current)) {
    const merged: Record<string, unknown> = { ...current };
    for (const key of Object.keys(edited)) merged[key] = applyEdits(start[key], edited[key], current[key]);
    return merged as T;
  }
  return sameValue(start, edited) ? current : edited;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype;

// Lists and values compare by content: a list the user left alone is not an edit.
function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  if (isRecord(a) && isRecord(b)) {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => sameValue(a[k], b[k]));
  }
  return false;
}

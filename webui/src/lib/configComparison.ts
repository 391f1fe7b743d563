// Two configurations of one stream or bucket as an edit's comparison shows
// them: the server's and the one the form would send.
import { stringifyJson } from "@/lib/json";

// Settings whose text asks for the server's default, as leaving them out does.
const DEFAULT_SETTINGS: Record<string, unknown> = { compression: "none", persist_mode: "default" };

// Whether a value says no more than a missing key: null, empty, false, 0, or
// an object of such values (a server's configuration leaves such keys out).
function unset(key: string, value: unknown): boolean {
  if (value === null || value === undefined || value === "" || value === false || value === 0) return true;
  if (DEFAULT_SETTINGS[key] === value) return true;
  if (Array.isArray(value)) return value.length === 0;
  if (typeof value === "object") return Object.entries(value).every(([k, v]) => unset(k, v));
  return false;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

// The configurations as they are compared: a key only one side has, with a
// value that says no more than its absence, is left out of that side; lists
// of the same length are compared item by item. Servers do not echo settings
// the form only defaults ("compression": "none", a mirror's
// "duplicate_window": 0, which a clustered server drops) and echo empty ones
// the form leaves out ("placement": {}): neither is a change.
export function comparableConfigs(original: unknown, updated: unknown): [unknown, unknown] {
  if (Array.isArray(original) && Array.isArray(updated) && original.length === updated.length) {
    const pairs = original.map((item, i) => comparableConfigs(item, updated[i]));
    return [pairs.map(([a]) => a), pairs.map(([, b]) => b)];
  }
  if (!isObject(original) || !isObject(updated)) return [original, updated];
  const a: Record<string, unknown> = {};
  const b: Record<string, unknown> = {};
  for (const key of new Set([...Object.keys(original), ...Object.keys(updated)])) {
    const inA = key in original;
    const inB = key in updated;
    if (inA && inB) [a[key], b[key]] = comparableConfigs(original[key], updated[key]);
    else if (inA && !unset(key, original[key])) a[key] = original[key];
    else if (inB && !unset(key, updated[key])) b[key] = updated[key];
  }
  return [a, b];
}

// JSON with every object's keys sorted, indented by 2 spaces.
export function sortedJson(value: unknown): string {
  const sort = (x: unknown): unknown =>
    Array.isArray(x) ? x.map(sort) : x && typeof x === "object" ? Object.fromEntries(Object.keys(x).sort().map((k) => [k, sort((x as Record<string, unknown>)[k])])) : x;
  return stringifyJson(sort(value), 2);
}

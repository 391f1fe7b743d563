// The duration notation of forms and views: parts such as "1h30m" or "250ms";
// "-1ns" means unlimited. Values travel as integer nanoseconds.

export const UNLIMITED_DURATION = "-1ns";

const MS_PER_UNIT: Record<string, number> = {
  ns: 1e-6,
  us: 1e-3,
  "µs": 1e-3, // micro sign
  "μs": 1e-3, // Greek mu
  ms: 1,
  s: 1000,
  m: 60_000,
  h: 3_600_000,
};

const PART = /(\d+(?:\.\d+)?)([a-zA-Zµμ]+)/g;
const WHOLE = /^(?:\d+(?:\.\d+)?(?:ns|us|µs|μs|ms|s|m|h))+$/;

export const INVALID_DURATION_MESSAGE =
  "Invalid duration format. Use Go duration format like '1h30m', '45s', '100ms'";

// Whether a text is a duration; empty text counts as valid (optional fields).
export function isValidDuration(text: string): boolean {
  const t = text.trim();
  return t === "" || t === UNLIMITED_DURATION || WHOLE.test(t);
}

export type DurationResult = { ok: true; ms: number } | { ok: false; error: string };

export function parseDurationMs(text: string): DurationResult {
  const t = text.trim();
  if (t === "") return { ok: false, error: "Duration cannot be empty" };
  if (t === UNLIMITED_DURATION) return { ok: true, ms: -1 };
  const parts = [...t.matchAll(PART)];
  if (parts.length === 0) return { ok: false, error: "No valid duration components found" };
  if (parts.map((p) => p[0]).join("") !== t) return { ok: false, error: "Invalid duration format" };
  let ms = 0;
  for (const [, num, unit] of parts) {
    const factor = MS_PER_UNIT[unit];
    if (factor === undefined) return { ok: false, error: `Unsupported duration unit: ${unit}` };
    ms += Number(num) * factor;
  }
  return { ok: true, ms };
}

// Nanoseconds of a text: empty is unset, unlimited is -1, unreadable is unset.
export function durationToNanos(text: string | undefined): number | undefined {
  const t = (text ?? "").trim();
  if (t === "") return undefined;
  if (t === UNLIMITED_DURATION) return -1;
  const r = parseDurationMs(t);
  return r.ok ? Math.round(r.ms * 1e6) : undefined;
}

export function isDurationAtLeast(text: string, minMs: number): boolean {
  const r = parseDurationMs(text);
  if (!r.ok) return false;
  return r.ms === -1 || r.ms >= minMs;
}

const NS_UNITS: [string, number][] = [
  ["d", 86_400e9],
  ["h", 3_600e9],
  ["m", 60e9],
  ["s", 1e9],
  ["ms", 1e6],
  ["µs", 1e3],
  ["ns", 1],
];

function parts(ns: number, withDays: boolean): [number, string][] {
  const out: [number, string][] = [];
  let rest = Math.round(Math.abs(ns));
  for (const [unit, size] of NS_UNITS) {
    if (unit === "d" && !withDays) continue;
    const n = Math.floor(rest / size);
    rest -= n * size;
    if (n > 0) out.push([n, unit]);
  }
  return out;
}

// The text a form field shows for a stored value.
export function formatDurationForField(ns: number | null | undefined): string {
  if (ns == null || ns === 0) return "0s";
  if (ns === -1) return UNLIMITED_DURATION;
  return parts(ns, false).map(([n, u]) => `${n}${u}`).join("") || "0s";
}

// The text a view shows: "---" unset, "Unlimited" for -1, "Disabled" for 0. The
// short form keeps at most two parts and drops µs and ns once a part exists.
export function formatDurationForDisplay(
  ns: number | null | undefined,
  { days = false, short = false }: { days?: boolean; short?: boolean } = {},
): string {
  if (ns == null) return "---";
  if (ns === -1) return "Unlimited";
  if (ns === 0) return "Disabled";
  let shown = parts(ns, days);
  if (short) {
    const coarse = shown.filter(([, u]) => u !== "µs" && u !== "ns");
    shown = (coarse.length > 0 ? coarse : shown.slice(0, 1)).slice(0, 2);
  }
  return shown.map(([n, u]) => `${n}${u}`).join("") || "0s";
}

// A measured time for people: whole milliseconds under a second, else seconds
// with at most two decimals ("116.893568ms" reads "117ms"). Text that is not
// a duration stays as it is.
export function roundedDurationText(text: string): string {
  const r = parseDurationMs(text);
  if (!r.ok || r.ms < 0) return text;
  if (r.ms < 1) return text.trim();
  if (r.ms < 1000) return `${Math.round(r.ms)}ms`;
  return `${Number((r.ms / 1000).toFixed(2))}s`;
}

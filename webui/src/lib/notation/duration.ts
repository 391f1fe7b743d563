// The duration notation of forms and views: parts such as "1h30m" or "250ms";
// "-1ns" means unlimited. Values travel as integer nanoseconds, which pass
// 2^53 after 104 days: they are whole numbers (a bigint beyond that).
import { wholeNumber, type WholeNumber } from "@/lib/wholeNumber";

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

const NS_PER_UNIT: Record<string, bigint> = {
  ns: 1n,
  us: 1_000n,
  "µs": 1_000n,
  "μs": 1_000n,
  ms: 1_000_000n,
  s: 1_000_000_000n,
  m: 60_000_000_000n,
  h: 3_600_000_000_000n,
};

// Nanoseconds of a text, exactly (a fraction of a nanosecond is rounded): empty
// is unset, unlimited is -1, unreadable is unset.
export function durationToNanos(text: string | undefined): WholeNumber | undefined {
  const t = (text ?? "").trim();
  if (t === "") return undefined;
  if (t === UNLIMITED_DURATION) return -1;
  if (!parseDurationMs(t).ok) return undefined;
  // Each part as digits over a power of ten, summed over the finest one.
  const parts = [...t.matchAll(PART)].map(([, num, unit]) => {
    const [whole, fraction = ""] = num.split(".");
    return { digits: BigInt(whole + fraction) * NS_PER_UNIT[unit], scale: fraction.length };
  });
  const finest = Math.max(...parts.map((p) => p.scale));
  const sum = parts.reduce((acc, p) => acc + p.digits * 10n ** BigInt(finest - p.scale), 0n);
  const divisor = 10n ** BigInt(finest);
  return wholeNumber((sum + divisor / 2n) / divisor);
}

export function isDurationAtLeast(text: string, minMs: number): boolean {
  const r = parseDurationMs(text);
  if (!r.ok) return false;
  return r.ms === -1 || r.ms >= minMs;
}

const NS_UNITS: [string, bigint][] = [
  ["d", 86_400_000_000_000n],
  ["h", 3_600_000_000_000n],
  ["m", 60_000_000_000n],
  ["s", 1_000_000_000n],
  ["ms", 1_000_000n],
  ["µs", 1_000n],
  ["ns", 1n],
];

function parts(ns: WholeNumber, withDays: boolean): [bigint, string][] {
  const out: [bigint, string][] = [];
  let rest = BigInt(typeof ns === "number" ? Math.round(Math.abs(ns)) : ns < 0n ? -ns : ns);
  for (const [unit, size] of NS_UNITS) {
    if (unit === "d" && !withDays) continue;
    const n = rest / size;
    rest -= n * size;
    if (n > 0n) out.push([n, unit]);
  }
  return out;
}

// The text a form field shows for a stored value.
export function formatDurationForField(ns: WholeNumber | null | undefined): string {
  if (ns == null || ns === 0) return "0s";
  if (ns === -1) return UNLIMITED_DURATION;
  return parts(ns, false).map(([n, u]) => `${n}${u}`).join("") || "0s";
}

// The text a view shows: "---" unset, "Unlimited" for -1, "Disabled" for 0. The
// short form keeps at most two parts and drops µs and ns once a part exists.
export function formatDurationForDisplay(
  ns: WholeNumber | null | undefined,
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

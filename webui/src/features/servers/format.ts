// Number notations of the server pages.
import { formatBytes, type ByteDigits } from "@/lib/notation/byteSize";
import { approximate, type WholeNumber } from "@/lib/wholeNumber";

// Bytes for display on the server pages (the one byte notation of the views);
// a missing value counts as 0. Digits: exactly n fraction digits, or at most n.
export const bytes = (value: WholeNumber | undefined, digits?: ByteDigits): string => formatBytes(value ?? 0, digits);

const BINARY_UNITS = ["B", "KB", "MB", "GB"];

// Bytes on the server graph: powers of 1024, at most one fraction digit. Sizes
// of 1024^4 and more stay in GB.
export function graphBytes(value: WholeNumber | undefined): string {
  const v = approximate(value ?? 0);
  if (v <= 0) return "0 B";
  const power = Math.min(Math.floor(Math.log(v) / Math.log(1024)), BINARY_UNITS.length - 1);
  const scaled = v / 1024 ** power;
  return `${Number(scaled.toFixed(1))} ${BINARY_UNITS[power]}`;
}

export function grouped(value: WholeNumber | undefined): string {
  return (value ?? 0).toLocaleString();
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const MONTH = 30.4375 * DAY;

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;

// The time since `start` in months, days, hours and minutes.
export function uptimeText(start: string | undefined, now = Date.now()): string {
  const since = start ? Date.parse(start) : NaN;
  if (Number.isNaN(since)) return "---";
  let rest = Math.max(0, now - since);
  const parts: string[] = [];
  for (const [size, unit] of [
    [MONTH, "month"],
    [DAY, "day"],
    [HOUR, "hour"],
    [MINUTE, "minute"],
  ] as const) {
    const n = Math.floor(rest / size);
    rest -= n * size;
    if (n > 0) parts.push(plural(n, unit));
  }
  return parts.length ? parts.join(" ") : "< 1 minute";
}

// Medium date and medium time.
export function mediumDateTime(value: string | undefined): string {
  const t = value ? Date.parse(value) : NaN;
  if (Number.isNaN(t)) return "---";
  return new Date(t).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "medium" });
}

export function compactNumber(value: WholeNumber): string {
  return new Intl.NumberFormat("en", { notation: "compact" }).format(value);
}

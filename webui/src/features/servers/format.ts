// Number notations of the server pages.

const DECIMAL_UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

function decimalScale(value: number): [number, string] {
  let scaled = Math.abs(value);
  let unit = 0;
  while (scaled >= 1000 && unit < DECIMAL_UNITS.length - 1) {
    scaled /= 1000;
    unit++;
  }
  return [Math.sign(value) * scaled, DECIMAL_UNITS[unit]];
}

// Formatters are costly to make and the live view formats every second.
const fractionFormats = new Map<number, Intl.NumberFormat>();
function fractionFormat(digits: number): Intl.NumberFormat {
  let f = fractionFormats.get(digits);
  if (!f) {
    f = new Intl.NumberFormat("en-US", { maximumFractionDigits: digits, useGrouping: false });
    fractionFormats.set(digits, f);
  }
  return f;
}

// Bytes for display in decimal units: three significant digits, or at most
// `maxFractionDigits` fraction digits when given.
export function bytes(value: number | undefined, maxFractionDigits?: number): string {
  const [scaled, unit] = decimalScale(value ?? 0);
  const text = maxFractionDigits === undefined ? Number(scaled.toPrecision(3)).toString() : fractionFormat(maxFractionDigits).format(scaled);
  return `${text} ${unit}`;
}

// Bytes in decimal units with exactly `digits` fraction digits.
export function bytesFixed(value: number | undefined, digits: number): string {
  const [scaled, unit] = decimalScale(value ?? 0);
  return `${scaled.toFixed(digits)} ${unit}`;
}

const BINARY_UNITS = ["B", "KB", "MB", "GB"];

// Bytes on the server graph: powers of 1024, at most one fraction digit. Sizes
// of 1024^4 and more stay in GB.
export function graphBytes(value: number | undefined): string {
  const v = value ?? 0;
  if (v <= 0) return "0 B";
  const power = Math.min(Math.floor(Math.log(v) / Math.log(1024)), BINARY_UNITS.length - 1);
  const scaled = v / 1024 ** power;
  return `${Number(scaled.toFixed(1))} ${BINARY_UNITS[power]}`;
}

export function grouped(value: number | undefined): string {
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

export function compactNumber(value: number): string {
  return new Intl.NumberFormat("en", { notation: "compact" }).format(value);
}

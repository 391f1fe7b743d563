// The byte-size notation of forms ("100MB", "1.5GiB") and the byte display of
// views. Byte counts are the server's 64-bit whole numbers and are read and
// written exactly (a bigint beyond 2^53 - 1).
import { locale as pageLocale } from "@/lib/locale";
import { approximate, INT64_MAX, wholeNumber, type WholeNumber } from "@/lib/wholeNumber";

const UNIT_BYTES: Record<string, number> = {
  B: 1,
  KB: 1e3,
  MB: 1e6,
  GB: 1e9,
  TB: 1e12,
  PB: 1e15,
  KIB: 2 ** 10,
  MIB: 2 ** 20,
  GIB: 2 ** 30,
  TIB: 2 ** 40,
  PIB: 2 ** 50,
};

export const INVALID_SIZE_MESSAGE = 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"';
export const SIZE_EXAMPLES = ["100MB", "1.5GiB", "2TB", "512KiB", "1GB", "256MiB"];

export type ByteSizeResult = { ok: true; bytes: WholeNumber } | { ok: false; error: string };

export function usesDecimalComma(locale = pageLocale()): boolean {
  return new Intl.NumberFormat(locale).format(1.5).includes(",");
}

export function parseByteSize(text: string, { allowEmpty = false, locale = pageLocale() } = {}): ByteSizeResult {
  let t = text.trim();
  if (t === "") return allowEmpty ? { ok: true, bytes: 0 } : { ok: false, error: INVALID_SIZE_MESSAGE };
  if (usesDecimalComma(locale)) t = t.replace(/,(\d+)/, ".$1");
  const m = /^(-?\d+(?:\.\d+)?)\s*([a-zA-Z]+)$/.exec(t);
  if (!m) return { ok: false, error: INVALID_SIZE_MESSAGE };
  const value = Number(m[1]);
  if (value < 0) return { ok: false, error: "Size must be positive" };
  const unit = m[2].toUpperCase();
  const factor = UNIT_BYTES[unit];
  if (factor === undefined) {
    const others = Object.keys(UNIT_BYTES).filter((u) => u !== "B");
    return { ok: false, error: `Invalid unit "${m[2]}". Valid units are: B, ${others.join(", ")}` };
  }
  // Digits over a power of ten times the unit, rounded half up, all exact.
  const [whole, fraction = ""] = m[1].split(".");
  const divisor = 10n ** BigInt(fraction.length);
  const bytes = (BigInt(whole + fraction) * BigInt(factor) + divisor / 2n) / divisor;
  // Byte limits of the server are signed 64-bit numbers.
  if (bytes > INT64_MAX) return { ok: false, error: "Size too large" };
  return { ok: true, bytes: wholeNumber(bytes) };
}

// What a byte-size input holds for its text: the byte count, 0 for empty text
// when empties are allowed, NaN for text that cannot be read (the forms'
// validation refuses NaN, so nothing unreadable is ever sent).
export function readByteCount(text: string, allowEmpty = true): WholeNumber {
  const r = parseByteSize(text, { allowEmpty });
  return r.ok ? r.bytes : NaN;
}

const BINARY: [string, number][] = [["B", 1], ["KiB", 2 ** 10], ["MiB", 2 ** 20], ["GiB", 2 ** 30], ["TiB", 2 ** 40], ["PiB", 2 ** 50]];
const DECIMAL: [string, number][] = [["B", 1], ["KB", 1e3], ["MB", 1e6], ["GB", 1e9], ["TB", 1e12], ["PB", 1e15]];

interface Candidate {
  text: string;
  score: number;
  exact: boolean;
}

// The largest unit whose size does not exceed the count.
function unitFor(bytes: number, units: [string, number][]): [string, number] {
  let chosen = units[0];
  for (const u of units) if (u[1] <= bytes) chosen = u;
  return chosen;
}

// A short form in one family of units: a whole number from 100 units up, one
// decimal from 10, else two; scored by how simple it reads.
function candidate(bytes: WholeNumber, units: [string, number][], locale: string): Candidate {
  const [name, size] = unitFor(approximate(bytes), units);
  const value = approximate(bytes) / size;
  const decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  const rounded = Number(value.toFixed(decimals));
  const significant = decimals === 0 ? 0 : (String(rounded).split(".")[1] ?? "").length;
  const whole = Number.isInteger(rounded);
  const text = new Intl.NumberFormat(locale, { maximumFractionDigits: 2, useGrouping: false }).format(rounded) + name;
  const back = parseByteSize(text, { locale });
  return { text, score: whole ? 1000 : 1000 - 100 * significant - decimals, exact: back.ok && back.bytes === bytes };
}

// The count in the largest decimal unit with every digit it needs, or in bytes
// when even that would not read back as the same count.
function exactText(bytes: WholeNumber, locale: string): string {
  const [name, size] = unitFor(approximate(bytes), DECIMAL);
  const whole = BigInt(bytes) / BigInt(size);
  const fraction = String(BigInt(bytes) - whole * BigInt(size))
    .padStart(String(size).length - 1, "0")
    .replace(/0+$/, "");
  const separator = usesDecimalComma(locale) ? "," : ".";
  const text = fraction === "" ? `${whole}${name}` : `${whole}${separator}${fraction}${name}`;
  const back = parseByteSize(text, { locale });
  return back.ok && back.bytes === bytes ? text : `${bytes}B`;
}

// The text a byte-size field shows for a stored count. It must read back as
// the same count, or typing back what is shown would change the value: among
// the short binary and decimal forms that read back exactly, the simpler one
// wins (binary on ties); when neither does, the exact decimal form.
export function formatByteSize(bytes: WholeNumber, locale = pageLocale()): string {
  if (bytes === 0) return "0B";
  const binary = candidate(bytes, BINARY, locale);
  const decimal = candidate(bytes, DECIMAL, locale);
  if (binary.exact && decimal.exact) return decimal.score > binary.score ? decimal.text : binary.text;
  if (binary.exact) return binary.text;
  if (decimal.exact) return decimal.text;
  return exactText(bytes, locale);
}

const DISPLAY_UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

// Fraction digits of a byte display: exactly n, or at most n.
export type ByteDigits = number | { atMost: number };

const displayFormats = new Map<string, Intl.NumberFormat>();

function displayFormat(locale: string, digits: ByteDigits | undefined, wholeBytes: boolean): Intl.NumberFormat {
  const key = `${locale}|${JSON.stringify(digits)}|${wholeBytes}`;
  let f = displayFormats.get(key);
  if (!f) {
    const opts: Intl.NumberFormatOptions = wholeBytes
      ? { maximumFractionDigits: 0 }
      : digits === undefined
        ? { maximumSignificantDigits: 3 }
        : typeof digits === "number"
          ? { minimumFractionDigits: digits, maximumFractionDigits: digits }
          : { maximumFractionDigits: digits.atMost };
    f = new Intl.NumberFormat(locale, opts);
    displayFormats.set(key, f);
  }
  return f;
}

// Bytes for views: decimal units with a blank; three significant digits unless
// the view asks for exactly or at most some fraction digits. A count under
// 1 kB is whole bytes ("44 B", never "44.0 B").
export function formatBytes(bytes: WholeNumber | null | undefined, digits?: ByteDigits, locale = pageLocale()): string {
  if (bytes == null || Number.isNaN(bytes)) return "---";
  let value = Math.abs(approximate(bytes));
  let unit = 0;
  // 999,960 bytes rounds to 1000 kB: that is 1 MB.
  const shownAt = (v: number) => (digits === undefined ? Number(v.toPrecision(3)) : Number(v.toFixed(typeof digits === "number" ? digits : digits.atMost)));
  while ((value >= 1000 || (unit > 0 && shownAt(value) >= 1000)) && unit < DISPLAY_UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  const sign = bytes < 0 ? "-" : "";
  return `${sign}${displayFormat(locale, digits, unit === 0).format(value)} ${DISPLAY_UNITS[unit]}`;
}

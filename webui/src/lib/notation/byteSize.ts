// The byte-size notation of forms ("100MB", "1.5GiB") and the byte display of views.
import { locale as pageLocale } from "@/lib/locale";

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

export type ByteSizeResult = { ok: true; bytes: number } | { ok: false; error: string };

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
  const bytes = value * factor;
  if (bytes > Number.MAX_SAFE_INTEGER) return { ok: false, error: "Size too large" };
  return { ok: true, bytes: Math.round(bytes) };
}

// The form's validation rule: with empties allowed 0 or empty text passes;
// numbers must be above 0; texts must parse.
export function isValidByteSize(value: number | string | null | undefined, allowEmpty = false): boolean {
  if (allowEmpty && (value === 0 || value === "" || value == null)) return true;
  if (typeof value === "number") return value > 0;
  if (value == null) return false;
  return parseByteSize(value).ok;
}

interface Candidate {
  text: string;
  score: number;
}

function candidate(bytes: number, units: [string, number][], locale: string): Candidate {
  let [name, size] = units[0];
  for (const [u, s] of units) if (s <= bytes) [name, size] = [u, s];
  const value = bytes / size;
  const decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  const rounded = Number(value.toFixed(decimals));
  const significant = decimals === 0 ? 0 : (String(rounded).split(".")[1] ?? "").length;
  const whole = Number.isInteger(rounded);
  const text = new Intl.NumberFormat(locale, { maximumFractionDigits: 2, useGrouping: false }).format(rounded) + name;
  return { text, score: whole ? 1000 : 1000 - 100 * significant - decimals };
}

const BINARY: [string, number][] = [["B", 1], ["KiB", 2 ** 10], ["MiB", 2 ** 20], ["GiB", 2 ** 30], ["TiB", 2 ** 40], ["PiB", 2 ** 50]];
const DECIMAL: [string, number][] = [["B", 1], ["KB", 1e3], ["MB", 1e6], ["GB", 1e9], ["TB", 1e12], ["PB", 1e15]];

// The text a byte-size field shows for a stored count: the simpler of the binary
// and the decimal form, the binary one on ties.
export function formatByteSize(bytes: number, locale = pageLocale()): string {
  if (bytes === 0) return "0B";
  const binary = candidate(bytes, BINARY, locale);
  const decimal = candidate(bytes, DECIMAL, locale);
  return decimal.score > binary.score ? decimal.text : binary.text;
}

const DISPLAY_UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

// Bytes for views: decimal units with a blank, three significant digits unless
// fixed fraction digits are asked for.
export function formatBytes(bytes: number | null | undefined, fractionDigits?: number, locale = pageLocale()): string {
  if (bytes == null || Number.isNaN(bytes)) return "---";
  let value = Math.abs(bytes);
  let unit = 0;
  while (value >= 1000 && unit < DISPLAY_UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  const sign = bytes < 0 ? "-" : "";
  const opts: Intl.NumberFormatOptions =
    fractionDigits === undefined
      ? { maximumSignificantDigits: 3 }
      : { minimumFractionDigits: fractionDigits, maximumFractionDigits: fractionDigits };
  return `${sign}${new Intl.NumberFormat(locale, opts).format(value)} ${DISPLAY_UNITS[unit]}`;
}

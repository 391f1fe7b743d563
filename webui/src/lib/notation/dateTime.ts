// Date and time texts: the display formats of views and the time-of-day and date
// notations of form fields ("HH:MM:SS.mmm", "YYYY-MM-DD").
import { locale as pageLocale } from "@/lib/locale";

// Making a format costs far more than using it (a table of 50 rows spent
// most of its render on it): one per locale, kept.
const dateTimeFormats = new Map<string, Intl.DateTimeFormat>();

function dateTimeFormat(locale: string): Intl.DateTimeFormat {
  let format = dateTimeFormats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "long", hourCycle: "h23" });
    dateTimeFormats.set(locale, format);
  }
  return format;
}

// Medium date with long time in 24-hour form; "precise" drops the zone name,
// appends the milliseconds and then the short zone name.
export function formatDateTime(value: Date | string | number | null | undefined, { precise = false, locale = pageLocale() } = {}): string {
  if (value == null || value === "") return "---";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "---";
  if (!precise) return dateTimeFormat(locale).format(date);
  const parts = dateTimeFormat(locale).formatToParts(date);
  const zone = parts.find((p) => p.type === "timeZoneName")?.value ?? "";
  const text = parts
    .filter((p) => p.type !== "timeZoneName")
    .map((p) => p.value)
    .join("")
    .trim();
  return `${text}.${String(date.getMilliseconds()).padStart(3, "0")} ${zone}`.trim();
}

export const EMPTY_TIME = "00:00:00.000";
const TIME = /^(\d{2}):(\d{2}):(\d{2})\.(\d{3})$/;
const LIMITS = [23, 59, 59, 999];

export function timeOfDayError(text: string, required = false): string | undefined {
  if (text === "") return required ? "Time must be in HH:MM:SS.mmm format" : undefined;
  const m = TIME.exec(text);
  if (!m) return "Time must be in HH:MM:SS.mmm format";
  return m.slice(1).every((v, i) => Number(v) <= LIMITS[i]) ? undefined : "Invalid time values";
}

// Segment starts of "HH:MM:SS.mmm".
export const TIME_SEGMENTS = [0, 3, 6, 9];

// A digit typed at `caret`: the digit there is overwritten and the caret moves on,
// skipping separators; null when the result would leave the ranges.
export function typeTimeDigit(text: string, caret: number, digit: string): { text: string; caret: number } | null {
  const base = TIME.test(text) ? text : EMPTY_TIME;
  let at = caret;
  while (at < base.length && !/\d/.test(base[at])) at++;
  if (at >= base.length) return null;
  const next = base.slice(0, at) + digit + base.slice(at + 1);
  if (timeOfDayError(next) !== undefined) return null;
  let after = at + 1;
  while (after < next.length && !/\d/.test(next[after])) after++;
  return { text: next, caret: after };
}

// Backspace: the digit before the caret becomes 0 and the caret moves back.
export function eraseTimeDigit(text: string, caret: number): { text: string; caret: number } {
  const base = TIME.test(text) ? text : EMPTY_TIME;
  let at = caret - 1;
  while (at >= 0 && !/\d/.test(base[at])) at--;
  if (at < 0) return { text: base, caret: 0 };
  return { text: base.slice(0, at) + "0" + base.slice(at + 1), caret: at };
}

// A value holding a "T" is an ISO timestamp: shown as its local time of day.
export function timeOfDayOf(value: string | undefined): string {
  if (!value) return "";
  if (!value.includes("T")) return value;
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  const p = (n: number, w = 2) => String(n).padStart(w, "0");
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}.${p(d.getMilliseconds(), 3)}`;
}

// A local date ("YYYY-MM-DD") at a local time of day, as an ISO 8601 UTC timestamp.
export function combineDateAndTime(date: string, time: string): string | undefined {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!d) return undefined;
  const t = TIME.exec(time || EMPTY_TIME);
  if (!t) return undefined;
  const local = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), Number(t[1]), Number(t[2]), Number(t[3]), Number(t[4]));
  return Number.isNaN(local.getTime()) ? undefined : local.toISOString();
}

export function isValidDateText(text: string): boolean {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!d) return false;
  const date = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]));
  return date.getMonth() === Number(d[2]) - 1 && date.getDate() === Number(d[3]);
}

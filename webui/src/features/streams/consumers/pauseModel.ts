import { combineDateAndTime, isValidDateText, timeOfDayError } from "@/lib/notation/dateTime";
import { parseDurationMs } from "@/lib/notation/duration";

// Number-and-unit parts covering the whole text: "30s", "2h30m", "1.5h".
const PAUSE_DURATION = /^(?:\d+(?:\.\d+)?(?:ns|us|µs|ms|s|m|h))+$/;

export const DURATION_FORMAT_MESSAGE = "Invalid duration format. Use formats like 1h, 30m, 2h30m";

export interface BulkPauseValues {
  mode: "duration" | "until";
  duration: string;
  date: string;
  time: string;
  skipPaused: boolean;
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

// The local date and time of day one hour after `now`, as the fields show them.
export function anHourLater(now: Date): { date: string; time: string } {
  const t = new Date(now.getTime() + 3_600_000);
  return {
    date: `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`,
    time: `${pad(t.getHours())}:${pad(t.getMinutes())}:${pad(t.getSeconds())}.000`,
  };
}

export const defaultBulkPauseValues = (now: Date): BulkPauseValues => ({ mode: "until", duration: "1h", skipPaused: false, ...anHourLater(now) });

export type PauseUntil = { ok: true; iso: string } | { ok: false; errors: Partial<Record<keyof BulkPauseValues, string>> };

// The moment the consumers stay paused until, in ISO 8601 UTC, or the fields' errors.
export function bulkPauseUntil(v: BulkPauseValues, now: Date): PauseUntil {
  let until: Date;
  if (v.mode === "duration") {
    const text = v.duration.trim();
    if (!text) return { ok: false, errors: { duration: "Duration is required" } };
    const parsed = PAUSE_DURATION.test(text) ? parseDurationMs(text) : undefined;
    if (!parsed?.ok) return { ok: false, errors: { duration: DURATION_FORMAT_MESSAGE } };
    until = new Date(now.getTime() + parsed.ms);
  } else {
    const iso = isValidDateText(v.date) && !timeOfDayError(v.time, true) ? combineDateAndTime(v.date, v.time) : undefined;
    if (!iso) return { ok: false, errors: { date: "Invalid date/time", time: "Invalid date/time" } };
    until = new Date(iso);
  }
  if (until.getTime() <= now.getTime()) return { ok: false, errors: { [v.mode === "duration" ? "duration" : "date"]: "Pause until must be in the future" } };
  return { ok: true, iso: until.toISOString() };
}

export type SinglePauseValues = Omit<BulkPauseValues, "skipPaused">;

// The single consumer's pause: stricter texts than the bulk pause, and each field
// of the date/time branch is required on its own.
export function consumerPauseUntil(v: SinglePauseValues, now: Date): PauseUntil {
  if (v.mode === "duration") {
    const text = v.duration.trim();
    if (!text) return { ok: false, errors: { duration: "Duration is required" } };
    const parsed = PAUSE_DURATION.test(text) ? parseDurationMs(text) : undefined;
    if (!parsed?.ok) return { ok: false, errors: { duration: "Invalid format. Examples: 30s, 5m, 1h, 2h30m" } };
    return { ok: true, iso: new Date(now.getTime() + parsed.ms).toISOString() };
  }
  const errors: Partial<Record<keyof BulkPauseValues, string>> = {};
  if (!v.date) errors.date = "Date is required";
  if (!v.time) errors.time = "Time is required";
  if (errors.date || errors.time) return { ok: false, errors };
  const iso = isValidDateText(v.date) && !timeOfDayError(v.time, true) ? combineDateAndTime(v.date, v.time) : undefined;
  if (!iso) return { ok: false, errors: { date: "Invalid date or time" } };
  if (new Date(iso).getTime() <= now.getTime()) return { ok: false, errors: { date: "Date/time must be in the future" } };
  return { ok: true, iso };
}

// The first server version that pauses and resumes consumers.
const PAUSE_SINCE = [2, 11, 0];

// Why pausing and resuming consumers cannot work on the connected server:
// older servers leave the request unanswered. Undefined when the version is
// not known or new enough ("2.11.0-RC.1" is).
export function pauseUnsupportedReason(serverVersion: string | undefined): string | undefined {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(serverVersion?.trim() ?? "");
  if (!m) return undefined;
  const version = m.slice(1).map(Number);
  const i = version.findIndex((n, j) => n !== PAUSE_SINCE[j]);
  if (i < 0 || version[i] > PAUSE_SINCE[i]) return undefined;
  return `Pausing and resuming consumers needs nats-server 2.11 or newer: the connected server is ${serverVersion!.trim()}.`;
}

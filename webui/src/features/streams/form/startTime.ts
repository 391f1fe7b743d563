// The start time of a mirror or source, edited as a local date ("YYYY-MM-DD")
// and a local time of day ("HH:MM:SS.mmm"), held as an ISO timestamp in UTC.
const pad = (n: number, w = 2) => String(n).padStart(w, "0");
const DATE = /^\d{4}-\d{2}-\d{2}$/;
const TIME = /^(\d{2}):(\d{2}):(\d{2})\.(\d{3})$/;

export function localDateAndTime(iso: string | undefined): { date: string; time: string } {
  const d = iso ? new Date(iso) : undefined;
  if (!d || Number.isNaN(d.getTime())) return { date: "", time: "" };
  return {
    date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`,
    time: `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`,
  };
}

// The local calendar date at a local time of day as an ISO timestamp in UTC.
export function startTimeOf(date: string, time: string): string | undefined {
  const t = TIME.exec(time);
  if (!DATE.test(date) || !t) return undefined;
  const [y, m, d] = date.split("-").map(Number);
  const local = new Date(y, m - 1, d, Number(t[1]), Number(t[2]), Number(t[3]), Number(t[4]));
  return Number.isNaN(local.getTime()) ? undefined : local.toISOString();
}

export function startTimeErrors(date: string, time: string): { date?: string; time?: string } {
  if (date === "" && time === "") return {};
  if (date === "" || time === "") {
    const both = "Both date and time must be provided together";
    return date === "" ? { date: both } : { time: both };
  }
  const out: { date?: string; time?: string } = {};
  if (!DATE.test(date)) out.date = "Date must be in YYYY-MM-DD format";
  const t = TIME.exec(time);
  if (!t) out.time = "Time must be in HH:MM:SS.mmm format";
  else if (Number(t[1]) > 23 || Number(t[2]) > 59 || Number(t[3]) > 59) out.time = "Invalid time values";
  return out;
}


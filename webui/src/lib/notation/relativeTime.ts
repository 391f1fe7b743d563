// Distances between two points in time as English words ("1 minute, 30 seconds ago").

const DAY = 86_400;
const UNITS: [string, number][] = [
  ["year", 365.25 * DAY],
  ["month", 30.4375 * DAY],
  ["week", 7 * DAY],
  ["day", DAY],
  ["hour", 3600],
  ["minute", 60],
];

const unitText = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"}`;

// Every non-zero unit from the largest, the seconds rounded to `decimals`.
export function durationWords(seconds: number, decimals = 0): string {
  let rest = Math.abs(seconds);
  const out: string[] = [];
  for (const [unit, size] of UNITS) {
    const n = Math.floor(rest / size);
    if (n > 0) out.push(unitText(n, unit));
    rest -= n * size;
  }
  const secs = Number(rest.toFixed(decimals));
  if (secs > 0 || out.length === 0) out.push(unitText(secs, "second"));
  return out.join(", ");
}

export function relativeTimeText(
  time: Date | string | number,
  { base = Date.now(), decimals = 0, hidePrefixSuffix = false }: { base?: Date | number; decimals?: number; hidePrefixSuffix?: boolean } = {},
): string {
  const diff = (new Date(time).getTime() - new Date(base).getTime()) / 1000;
  const words = durationWords(diff, decimals);
  if (hidePrefixSuffix) return words;
  return diff > 0 ? `in ${words}` : `${words} ago`;
}

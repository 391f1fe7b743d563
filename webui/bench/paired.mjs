// Paired rounds for the web UI benchmarks.
//
// A figure sets a candidate against its reference measured in the same run.
// Each round measures every contestant once, in the order they were added,
// and the next round in the reverse order (A B, B A, A B, ...), so that a
// busy moment of the machine touches both sides alike. Rounds repeat until
// the median of every figure's per-round values is stable (the medians after
// the last three rounds agree within the tolerance, and the target lies
// outside the median's 95% confidence interval), up to a cap of rounds and
// seconds.
//
// Every figure prints a line for people and one line "BENCH-FIGURE {json}"
// that bench/run-all collects into its table. The caps come from
// BENCH_MIN_ROUNDS (5), BENCH_MAX_ROUNDS (40), BENCH_MAX_SECONDS (180, per
// set of rounds) and BENCH_TOLERANCE (0.03), as in bench/paired.py.
import { loadavg } from "node:os";

const env = (name, fallback) => (process.env[name] ? Number(process.env[name]) : fallback);
const MIN_ROUNDS = env("BENCH_MIN_ROUNDS", 5);
const MAX_ROUNDS = env("BENCH_MAX_ROUNDS", 40);
const MAX_SECONDS = env("BENCH_MAX_SECONDS", 180);
const TOLERANCE = env("BENCH_TOLERANCE", 0.03);

// Chromium's CPU throttling of a slow laptop (DevTools Emulation.setCPUThrottlingRate).
export const SLOW_LAPTOP = 4;

export const loadAverage = () => loadavg()[0];

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

function quartile(sorted, q) {
  const at = q * (sorted.length - 1);
  const below = Math.floor(at);
  return below + 1 < sorted.length ? sorted[below] + (at - below) * (sorted[below + 1] - sorted[below]) : sorted[below];
}

function halfIqr(values) {
  if (values.length < 2) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return (quartile(sorted, 0.75) - quartile(sorted, 0.25)) / 2;
}

// The distribution-free 95% confidence interval of the median.
function medianInterval(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  const half = (1.96 * Math.sqrt(n)) / 2;
  return [sorted[Math.max(0, Math.floor(n / 2 - half) - 1)], sorted[Math.min(n - 1, Math.ceil(1 + n / 2 + half) - 1)]];
}

export function show(number, unit) {
  if (unit === "x") return `${number.toFixed(2)}×`;
  if (unit.startsWith("+")) return `${number >= 0 ? "+" : ""}${number.toFixed(0)} ${unit.slice(1)}`;
  const digits = Math.abs(number) < 10 ? 2 : Math.abs(number) < 100 ? 1 : 0;
  return `${number.toFixed(digits)} ${unit}`.trim();
}

export const atMost = (limit) => ({ atMost: true, limit });
export const atLeast = (limit) => ({ atMost: false, limit });
const met = (target, number) => (target.atMost ? number <= target.limit : number >= target.limit);
const targetText = (target, unit) => `${target.atMost ? "≤" : "≥"} ${show(target.limit, unit)}`;

// How a round's measures give a figure's value, and the scale its stability is
// judged against (a difference: its reference; else the value itself).
export const ratio = (candidate, reference) => ({ of: (m) => m[candidate] / m[reference], unit: "x" });
export const difference = (candidate, reference, unit = "ms") => ({ of: (m) => m[candidate] - m[reference], unit: `+${unit}`, reference });
export const value = (name, unit = "ms") => ({ of: (m) => m[name], unit });

// Prints the human line and the machine line of one figure; answers the
// verdict (undefined without a target).
function emit({ figure, number, unit, spread, rounds, stable, target, load }) {
  const verdict = target ? met(target, number) : undefined;
  const how = rounds === 1 ? "measured once" : `± ${show(spread, unit.replace(/^\+/, ""))}, ${rounds} rounds`;
  const note = stable ? "" : ", not stable at the cap";
  const tail = target ? `; target ${targetText(target, unit)}: ${verdict ? "met" : "MISSED"}` : "";
  console.log(`  ${figure}: ${show(number, unit)} (${how}${note}, load ${load.toFixed(1)})${tail}`);
  const line = {
    figure,
    ratio: number,
    unit,
    spread,
    rounds,
    stable,
    target: target ? targetText(target, unit) : null,
    met: verdict ?? null,
    load: Math.round(load * 100) / 100,
  };
  console.log(`BENCH-FIGURE ${JSON.stringify(line)}`);
  return verdict;
}

// A figure measured once (a size, a count): no rounds, no spread.
export const report = (figure, number, unit, target) =>
  emit({ figure, number, unit, spread: 0, rounds: 1, stable: true, target, load: loadAverage() });

// Contestants measured in alternating order, round after round, and the
// figures made of them.
export class Rounds {
  constructor(title, { minRounds = MIN_ROUNDS, maxRounds = MAX_ROUNDS, maxSeconds = MAX_SECONDS, warmup = 1, alternate = true } = {}) {
    this.title = title;
    this.maxRounds = Math.max(1, maxRounds);
    this.minRounds = Math.min(Math.max(1, minRounds), this.maxRounds);
    this.maxSeconds = maxSeconds;
    this.warmup = warmup;
    this.alternate = alternate;
    this.contestants = [];
    this.figures = [];
    this.rounds = [];
    this.loads = [];
  }

  // measure() resolves to a number, or to an object of numbers named `name.key`
  // (units then an object of their units).
  add(name, measure, units = "ms") {
    this.contestants.push({ name, measure, units });
  }

  figure(name, measure, target) {
    this.figures.push({ name, measure, target });
  }

  async round(index) {
    const order = this.alternate && index % 2 ? [...this.contestants].reverse() : this.contestants;
    const measures = {};
    for (const { name, measure } of order) {
      const got = await measure();
      if (typeof got === "number") measures[name] = got;
      else for (const [key, number] of Object.entries(got)) measures[`${name}.${key}`] = number;
    }
    return measures;
  }

  values(measure) {
    return this.rounds.map((r) => measure.of(r));
  }

  settled({ measure, target }) {
    const values = this.values(measure);
    if (values.length < Math.max(3, this.minRounds)) return false;
    const scale = Math.abs(measure.reference ? median(this.rounds.map((r) => r[measure.reference])) : median(values));
    const now = median(values);
    for (const back of [1, 2]) {
      if (Math.abs(median(values.slice(0, -back)) - now) > scale * TOLERANCE) return false;
    }
    if (!target) return true;
    const [low, high] = medianInterval(values);
    return met(target, low) === met(target, high);
  }

  // Measures until every figure is settled or a cap is reached; prints and
  // answers each figure's verdict.
  async run() {
    console.log(this.title);
    for (let i = 0; i < this.warmup; i++) await this.round(i);
    const began = performance.now();
    for (;;) {
      this.rounds.push(await this.round(this.rounds.length));
      this.loads.push(loadAverage());
      const settled = this.figures.every((f) => this.settled(f));
      const n = this.rounds.length;
      if (n >= this.minRounds && (settled || n >= this.maxRounds || performance.now() - began >= this.maxSeconds * 1000)) break;
    }
    const load = this.loads.reduce((a, b) => a + b, 0) / this.loads.length;
    const verdicts = this.figures.map((f) => {
      const values = this.values(f.measure);
      return emit({
        figure: f.name,
        number: median(values),
        unit: f.measure.unit,
        spread: halfIqr(values),
        rounds: values.length,
        stable: this.settled(f),
        target: f.target,
        load,
      });
    });
    const medians = [];
    for (const { name, units } of this.contestants) {
      for (const key of Object.keys(this.rounds[0]).filter((k) => k === name || k.startsWith(`${name}.`))) {
        const unit = typeof units === "string" ? units : (units[key.slice(name.length + 1)] ?? "");
        medians.push(`${key} ${show(median(this.rounds.map((r) => r[key])), unit)}`);
      }
    }
    console.log(`    medians: ${medians.join(", ")}`);
    return verdicts;
  }
}

// Applies Chromium's CPU throttling to a page before it loads (rate 1: none).
export async function throttle(context, page, rate) {
  if (rate === 1) return;
  const cdp = await context.newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate });
}

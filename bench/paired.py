"""Paired rounds for the benchmark scripts.

A figure sets a candidate against its reference measured in the same run.
Each round measures every contestant once, in the order they were added, and
the next round in the reverse order (A B, B A, A B, ...), so that a busy
moment of the machine touches both sides alike. Rounds repeat until the
median of every figure's per-round values is stable (the medians after the
last three rounds agree within the tolerance, and the target lies outside
the median's 95% confidence interval), up to a cap of rounds and seconds.

Every figure prints a line for people and one line "BENCH-FIGURE {json}"
that bench/run-all collects into its table. The caps come from
BENCH_MIN_ROUNDS (5), BENCH_MAX_ROUNDS (40), BENCH_MAX_SECONDS (180, per set
of rounds) and BENCH_TOLERANCE (0.03).
"""

import json
import math
import os
import statistics
import sys
import time

MARK = "BENCH-FIGURE "
MIN_ROUNDS = int(os.environ.get("BENCH_MIN_ROUNDS", "5"))
MAX_ROUNDS = int(os.environ.get("BENCH_MAX_ROUNDS", "40"))
MAX_SECONDS = float(os.environ.get("BENCH_MAX_SECONDS", "180"))
TOLERANCE = float(os.environ.get("BENCH_TOLERANCE", "0.03"))


def timed(work):
    """Milliseconds one call of work takes."""
    began = time.perf_counter()
    work()
    return (time.perf_counter() - began) * 1000


def load_average():
    return os.getloadavg()[0]


class Measure:
    """How a round's measures give a figure's value, and the scale its
    stability is judged against."""

    def __init__(self, of, unit, reference=None):
        self.of = of
        self.unit = unit
        self.reference = reference  # a difference is judged against its reference

    def scale(self, values, rounds):
        if self.reference is not None:
            return abs(statistics.median(r[self.reference] for r in rounds))
        return abs(statistics.median(values))


def ratio(candidate, reference):
    """Candidate over reference: a time next to a time (lower is better)."""
    return Measure(lambda m: m[candidate] / m[reference], "x")


def speed(candidate, reference):
    """The candidate's rate over the reference's, from their times."""
    return Measure(lambda m: m[reference] / m[candidate], "x")


def difference(candidate, reference, unit="ms"):
    return Measure(lambda m: m[candidate] - m[reference], "+" + unit, reference)


def value(name, unit="ms"):
    return Measure(lambda m: m[name], unit)


class Target:
    def __init__(self, op, limit):
        self.op = op
        self.limit = limit

    def met(self, number):
        return number <= self.limit if self.op == "<=" else number >= self.limit

    def text(self, unit):
        return ("≤ " if self.op == "<=" else "≥ ") + show(self.limit, unit)


def at_most(limit):
    return Target("<=", limit)


def at_least(limit):
    return Target(">=", limit)


def show(number, unit):
    if unit == "x":
        return f"{number:.2f}×"
    if unit.startswith("+"):
        return f"{number:+.0f} {unit[1:]}"
    digits = 2 if abs(number) < 10 else 1 if abs(number) < 100 else 0
    return f"{number:.{digits}f} {unit}".rstrip()


def median_interval(values):
    """The distribution-free 95% confidence interval of the median."""
    ordered = sorted(values)
    n = len(ordered)
    half = 1.96 * math.sqrt(n) / 2
    low = max(0, math.floor(n / 2 - half) - 1)
    high = min(n - 1, math.ceil(1 + n / 2 + half) - 1)
    return ordered[low], ordered[high]


def half_iqr(values):
    if len(values) < 2:
        return 0.0
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return (q3 - q1) / 2


def emit(figure, number, unit, spread, rounds, stable, target, load):
    """Prints the human line and the machine line of one figure."""
    met = None if target is None else target.met(number)
    verdict = "" if target is None else f"; target {target.text(unit)}: {'met' if met else 'MISSED'}"
    how = "measured once" if rounds == 1 else f"± {show(spread, unit.lstrip('+'))}, {rounds} rounds"
    note = "" if stable else ", not stable at the cap"
    print(f"  {figure}: {show(number, unit)} ({how}{note}, load {load:.1f}){verdict}")
    line = {"figure": figure, "ratio": number, "unit": unit, "spread": spread, "rounds": rounds,
            "stable": stable, "target": None if target is None else target.text(unit), "met": met,
            "load": round(load, 2)}
    print(MARK + json.dumps(line), flush=True)
    return met


def report(figure, number, unit, target=None):
    """A figure measured once (a size, a count): no rounds, no spread."""
    return emit(figure, number, unit, 0.0, 1, True, target, load_average())


class Rounds:
    """Contestants measured in alternating order, round after round, and the
    figures made of them."""

    def __init__(self, title, min_rounds=MIN_ROUNDS, max_rounds=MAX_ROUNDS, max_seconds=MAX_SECONDS,
                 warmup=1, alternate=True):
        self.title = title
        self.min_rounds = max(1, min(min_rounds, max_rounds))
        self.max_rounds = max(1, max_rounds)
        self.max_seconds = max_seconds
        self.warmup = warmup
        self.alternate = alternate
        self.contestants = []
        self.figures = []
        self.rounds = []
        self.loads = []

    def add(self, name, measure, unit="ms"):
        """measure() answers a number, or a dict of numbers named name.key
        (unit may then be a dict of their units)."""
        self.contestants.append((name, measure, unit))

    def figure(self, name, measure, target=None):
        self.figures.append((name, measure, target))

    def _round(self, index):
        order = self.contestants[::-1] if self.alternate and index % 2 else self.contestants
        measures = {}
        for name, measure, _ in order:
            got = measure()
            if isinstance(got, dict):
                measures.update({f"{name}.{key}": number for key, number in got.items()})
            else:
                measures[name] = got
        return measures

    def _settled(self, measure, target):
        values = [measure.of(r) for r in self.rounds]
        if len(values) < max(3, self.min_rounds):
            return False
        scale = measure.scale(values, self.rounds) * TOLERANCE
        now = statistics.median(values)
        for back in (1, 2):
            if abs(statistics.median(values[:-back]) - now) > scale:
                return False
        if target is None:
            return True
        low, high = median_interval(values)
        return target.met(low) == target.met(high)

    def run(self):
        """Measures until every figure is settled or a cap is reached; prints
        and answers each figure's verdict (None without a target)."""
        print(self.title, flush=True)
        for i in range(self.warmup):
            self._round(i)
        began = time.monotonic()
        settled = False
        while True:
            self.rounds.append(self._round(len(self.rounds)))
            self.loads.append(load_average())
            settled = all(self._settled(m, t) for _, m, t in self.figures)
            enough = len(self.rounds) >= self.min_rounds
            if enough and (settled or len(self.rounds) >= self.max_rounds
                           or time.monotonic() - began >= self.max_seconds):
                break
        load = statistics.mean(self.loads)
        verdicts = []
        for name, measure, target in self.figures:
            values = [measure.of(r) for r in self.rounds]
            verdicts.append(emit(name, statistics.median(values), measure.unit, half_iqr(values),
                                 len(values), self._settled(measure, target), target, load))
        print(f"    medians: {self._medians()}", flush=True)
        return verdicts

    def median(self, key):
        """The median of one measure over the rounds run."""
        return statistics.median(r[key] for r in self.rounds)

    def _medians(self):
        parts = []
        for name, _, unit in self.contestants:
            for key in (k for k in self.rounds[0] if k == name or k.startswith(name + ".")):
                key_unit = unit.get(key.split(".", 1)[-1], "") if isinstance(unit, dict) else unit
                parts.append(f"{key} {show(self.median(key), key_unit)}")
        return ", ".join(parts)


def fail(text):
    sys.exit(f"{os.path.basename(sys.argv[0])}: {text}")

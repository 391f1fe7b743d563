// The line and area of a small chart: points evenly spaced across the width,
// values scaled from 0 (or the lowest value below it) to the highest, joined by
// a monotone cubic curve that never overshoots between two points.

export interface SparkPaths {
  line: string;
  area: string;
}

const round = (n: number) => Math.round(n * 100) / 100;

export function sparkPaths(values: number[], width: number, height: number, pad = 1): SparkPaths | undefined {
  if (values.length === 0) return undefined;
  const low = Math.min(0, ...values);
  const high = Math.max(...values);
  const span = high - low || 1;
  const step = values.length > 1 ? width / (values.length - 1) : 0;
  const xs = values.map((_, i) => i * step);
  const ys = values.map((v) => pad + (height - 2 * pad) * (1 - (v - low) / span));
  if (values.length === 1) {
    const y = round(ys[0]);
    return { line: `M0,${y}L${width},${y}`, area: `M0,${y}L${width},${y}L${width},${height}L0,${height}Z` };
  }
  const slopes = ys.slice(1).map((y, i) => (y - ys[i]) / step);
  const tangents = ys.map((_, i) => {
    if (i === 0) return slopes[0];
    if (i === ys.length - 1) return slopes[i - 1];
    const [a, b] = [slopes[i - 1], slopes[i]];
    return a * b > 0 ? 2 / (1 / a + 1 / b) : 0;
  });
  let line = `M${round(xs[0])},${round(ys[0])}`;
  for (let i = 0; i < xs.length - 1; i++) {
    const h = step / 3;
    line += `C${round(xs[i] + h)},${round(ys[i] + tangents[i] * h)},${round(xs[i + 1] - h)},${round(ys[i + 1] - tangents[i + 1] * h)},${round(xs[i + 1])},${round(ys[i + 1])}`;
  }
  return { line, area: `${line}L${round(xs[xs.length - 1])},${height}L0,${height}Z` };
}

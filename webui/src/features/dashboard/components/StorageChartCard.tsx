// A donut of two slices, "Memory" and "File", with a legend below.
const R_OUTER = 90;
const R_INNER = 60;
const GROW = 10;
const SIZE = 2 * (R_OUTER + GROW) + 4;
const COLORS = ["var(--chart-1, #6b8afd)", "var(--chart-2, #2dd4bf)"];

function arc(start: number, end: number, outer: number, inner: number): string {
  const c = SIZE / 2;
  const p = (r: number, a: number) => `${c + r * Math.sin(a)} ${c - r * Math.cos(a)}`;
  const large = end - start > Math.PI ? 1 : 0;
  return `M ${p(outer, start)} A ${outer} ${outer} 0 ${large} 1 ${p(outer, end)} L ${p(inner, end)} A ${inner} ${inner} 0 ${large} 0 ${p(inner, start)} Z`;
}

export function StorageChartCard({ title, memory, file, emptyText }: { title: string; memory: number; file: number; emptyText: string }) {
  const total = memory + file;
  const slices = [
    { label: "Memory", value: memory, color: COLORS[0] },
    { label: "File", value: file, color: COLORS[1] },
  ];
  let angle = 0;
  return (
    <section className="flex max-h-[270px] flex-col gap-2 rounded-lg border border-border bg-panel p-4" data-testid="storage-chart" aria-label={title}>
      <h4 className="text-sm font-semibold">{title}</h4>
      {total === 0 ? (
        <p className="text-sm text-muted">{emptyText}</p>
      ) : (
        <div className="flex min-h-0 flex-1 flex-col items-center gap-2">
          <svg viewBox={`0 0 ${SIZE} ${SIZE}`} className="min-h-0 flex-1" role="img" aria-label={`${title}: Memory ${memory}, File ${file}`}>
            {slices.map((s, i) => {
              if (s.value <= 0) return null;
              const start = angle;
              const sweep = (s.value / total) * 2 * Math.PI;
              angle += sweep;
              const outer = R_OUTER + (i === 0 ? GROW : 0);
              return sweep >= 2 * Math.PI - 1e-9 ? (
                <g key={s.label}>
                  <circle cx={SIZE / 2} cy={SIZE / 2} r={(outer + R_INNER) / 2} fill="none" stroke={s.color} strokeWidth={outer - R_INNER} />
                </g>
              ) : (
                <path key={s.label} d={arc(start, start + sweep, outer, R_INNER)} fill={s.color} />
              );
            })}
          </svg>
          <div className="flex gap-4 text-xs">
            {slices.map((s) => (
              <span key={s.label} className="flex items-center gap-1.5">
                <span className="h-2.5 w-2.5 rounded-sm" style={{ background: s.color }} />
                {s.label}
              </span>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

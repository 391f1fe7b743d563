// A row of labelled figures.
export function StatStrip({ items }: { items: [string, string | number][] }) {
  return (
    <div className="flex flex-wrap gap-6 px-3 py-2">
      {items.map(([label, value]) => (
        <div key={label} className="flex flex-col" data-testid="micro-stat">
          <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
          <span className="font-mono text-lg">{typeof value === "number" ? value.toLocaleString() : value}</span>
        </div>
      ))}
    </div>
  );
}

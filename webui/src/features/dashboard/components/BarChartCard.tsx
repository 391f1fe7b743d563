import type { WholeNumber } from "@/lib/wholeNumber";
import { barRows } from "../model";
import { DelayedSpinner } from "./NumberCard";

export const BAR_HEIGHT = 32;

export function BarChartCard({ title, items, loading, error, emptyText, nameHeading = "Name", valueHeading, format, onOpen }: {
  title: string;
  items: { name: string; value: WholeNumber }[] | undefined;
  loading: boolean;
  error: boolean;
  emptyText: string;
  nameHeading?: string;
  valueHeading: string;
  format: (n: WholeNumber) => string;
  onOpen: (name: string) => void;
}) {
  const rows = barRows(items ?? []);
  return (
    <section className="flex flex-col gap-3 rounded-lg border border-border bg-panel p-4" data-testid="bar-chart" aria-label={title}>
      <h4 className="text-sm font-semibold">{title}</h4>
      {error ? (
        <p className="text-sm text-danger">Error loading the data</p>
      ) : loading ? (
        <DelayedSpinner />
      ) : rows.length === 0 ? (
        <p className="text-sm text-muted">{emptyText}</p>
      ) : (
        <div className="flex flex-col gap-1">
          <div className="flex justify-between px-1 text-xs text-muted">
            <span>{nameHeading}</span>
            <span>{valueHeading}</span>
          </div>
          {rows.map((r) => (
            <button
              key={r.name}
              type="button"
              onClick={() => onOpen(r.name)}
              className="group flex items-center gap-2 rounded text-left text-xs hover:bg-raised"
              style={{ height: BAR_HEIGHT }}
              data-testid="bar-row"
            >
              <div className="relative h-full flex-1">
                <div className="absolute inset-y-1 left-0 rounded bg-accent/25 group-hover:bg-accent/35" style={{ width: `${r.widthPercent}%` }} />
                <span className="absolute inset-y-0 left-2 flex max-w-[calc(100%-1rem)] items-center truncate font-medium">{r.name}</span>
              </div>
              <span className="w-24 shrink-0 text-right tabular-nums">{format(r.value)}</span>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}

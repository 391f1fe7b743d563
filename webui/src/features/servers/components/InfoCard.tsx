import type { ReactNode } from "react";
import { HelpIcon } from "@/components/ui";

export interface InfoRow {
  label: string;
  value: ReactNode;
  help?: string;
  stacked?: boolean;
}

// A bordered card of label and value rows.
export function InfoCard({ title, rows, children }: { title: string; rows?: InfoRow[]; children?: ReactNode }) {
  return (
    <section className="rounded-lg border border-border bg-panel p-4" aria-label={title}>
      <h3 className="mb-3 text-sm font-semibold">{title}</h3>
      {children}
      <dl className="flex flex-col gap-1.5">
        {rows?.map((r) =>
          r.stacked ? (
            <div key={r.label} className="flex flex-col gap-0.5">
              <dt className="flex items-center gap-1 text-[11px] uppercase tracking-wide text-muted">
                {r.label}
                {r.help && <HelpIcon text={r.help} />}
              </dt>
              <dd className="break-all font-mono text-xs">{r.value}</dd>
            </div>
          ) : (
            <div key={r.label} className="flex items-baseline gap-2">
              <dt className="flex shrink-0 items-center gap-1 text-[11px] uppercase tracking-wide text-muted">
                {r.label}
                {r.help && <HelpIcon text={r.help} />}
              </dt>
              <span className="min-w-4 flex-1 border-b border-dashed border-border" />
              <dd className="font-mono text-xs">{r.value}</dd>
            </div>
          ),
        )}
      </dl>
    </section>
  );
}

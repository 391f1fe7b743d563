import type { ReactNode } from "react";
import { cn } from "./ui";

// A bordered card with a title.
export function InfoCard({ title, children, className, right }: { title: ReactNode; children: ReactNode; className?: string; right?: ReactNode }) {
  return (
    <section className={cn("flex flex-col gap-3 rounded-lg border border-border bg-panel p-4", className)}>
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-sm font-semibold">{title}</h3>
        {right}
      </div>
      <div className="flex flex-col gap-1.5">{children}</div>
    </section>
  );
}

// One row of an InfoCard: upper-case label, dashed leader and the value ("inline"),
// or the label above the value ("stacked").
export function InfoRow({ label, children, layout = "inline" }: { label: ReactNode; children: ReactNode; layout?: "inline" | "stacked" }) {
  if (layout === "stacked") {
    return (
      <div className="flex flex-col gap-1" data-testid="info-row">
        <span className="text-[11px] font-medium uppercase tracking-wide text-muted">{label}</span>
        <div className="font-mono text-xs">{children}</div>
      </div>
    );
  }
  return (
    <div className="flex items-baseline gap-2" data-testid="info-row">
      <span className="shrink-0 text-[11px] font-medium uppercase tracking-wide text-muted">{label}</span>
      <span className="min-w-4 flex-1 border-b border-dashed border-border" aria-hidden />
      <span className="min-w-0 truncate text-right font-mono text-xs">{children}</span>
    </div>
  );
}

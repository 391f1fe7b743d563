import type { ReactNode } from "react";
import { InfoCard as Card, InfoRow as Row } from "@/components/InfoCard";
import { HelpIcon } from "@/components/ui";

export interface InfoRow {
  label: string;
  value: ReactNode;
  help?: string;
  stacked?: boolean;
}

// The shared information card over rows with optional help texts.
export function InfoCard({ title, rows, children }: { title: string; rows?: InfoRow[]; children?: ReactNode }) {
  return (
    <section aria-label={title} className="contents">
      <Card title={title}>
        {children}
        {rows?.map((r) => (
          <Row
            key={r.label}
            layout={r.stacked ? "stacked" : "inline"}
            label={
              <span className="inline-flex items-center gap-1">
                {r.label}
                {r.help && <HelpIcon text={r.help} />}
              </span>
            }
          >
            {r.value}
          </Row>
        ))}
      </Card>
    </section>
  );
}

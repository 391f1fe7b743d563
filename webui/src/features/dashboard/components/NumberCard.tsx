import { useEffect, useState, type ReactNode } from "react";
import { Spinner } from "@/components/ui";

// A titled number; a spinner after a short delay while loading, red text on error.
export function NumberCard({ title, icon, value, loading, error }: { title: string; icon: ReactNode; value: ReactNode; loading: boolean; error: boolean }) {
  return (
    <div className="flex flex-col gap-2 rounded-lg border border-border bg-panel p-4" data-testid="number-card">
      <div className="flex items-center justify-between text-xs text-muted">
        <span>{title}</span>
        {icon}
      </div>
      <div className="text-2xl font-bold tabular-nums" data-testid="number-card-value">
        {error ? <span className="text-sm font-normal text-danger">Error loading data</span> : loading ? <DelayedSpinner /> : value}
      </div>
    </div>
  );
}

export function DelayedSpinner({ size = 18 }: { size?: number }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setShown(true), 300);
    return () => clearTimeout(t);
  }, []);
  return shown ? <Spinner size={size} /> : <span className="invisible">0</span>;
}

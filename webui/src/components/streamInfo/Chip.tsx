import type { ReactNode } from "react";
import { cn } from "../ui";

// A small rounded label for names, subjects and states.
export function Chip({ children, className }: { children: ReactNode; className?: string }) {
  return <span className={cn("inline-block rounded border border-border bg-raised px-1.5 py-px font-mono text-xs", className)}>{children}</span>;
}

export function Chips({ items }: { items: string[] | null | undefined }) {
  if (!items?.length) return <>---</>;
  return (
    <span className="flex flex-wrap justify-end gap-1">
      {items.map((i) => (
        <Chip key={i}>{i}</Chip>
      ))}
    </span>
  );
}

export function Transforms({ items }: { items: { src: string; dest: string }[] | null | undefined }) {
  if (!items?.length) return <>---</>;
  return (
    <span className="flex flex-col items-end gap-0.5">
      {items.map((t) => (
        <span key={`${t.src}>${t.dest}`}>
          <Chip>{t.src}</Chip> → <Chip>{t.dest}</Chip>
        </span>
      ))}
    </span>
  );
}

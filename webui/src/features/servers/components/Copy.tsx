import { useState, type ReactNode } from "react";
import { Tooltip } from "@/components/ui";

// Copies `value` on click; the click does not reach the row under it.
export function Copy({ value, children }: { value: string | undefined; children: ReactNode }) {
  const [copied, setCopied] = useState(false);
  if (!value) return <span>{children}</span>;
  const copy = (e: React.MouseEvent) => {
    e.stopPropagation();
    void navigator.clipboard?.writeText(value).catch(() => undefined);
    setCopied(true);
    setTimeout(() => setCopied(false), 1000);
  };
  return (
    <Tooltip content={copied ? "Copied" : "Click to copy"}>
      <span
        role="button"
        tabIndex={0}
        className="cursor-copy"
        onMouseUp={(e) => e.stopPropagation()}
        onClick={copy}
        onKeyDown={(e) => e.key === "Enter" && copy(e as unknown as React.MouseEvent)}
      >
        {children}
      </span>
    </Tooltip>
  );
}

import type { ReactNode } from "react";
import { cn } from "@/components/ui";
import { useTabContext } from "@/features/workspace/TabContext";
import { useTabActions } from "@/features/workspace/useTabActions";

// The tab's child routes as navigation items, then the page's own content.
export function PageHeader({ items, right }: { items: [label: string, child: string][]; right?: ReactNode }) {
  const ctx = useTabContext();
  const { navigate } = useTabActions();
  return (
    <div className="flex items-center gap-1 border-b border-border px-3 py-1.5">
      <nav className="flex gap-1" aria-label="Views">
        {items.map(([label, child]) => (
          <button
            key={child}
            aria-current={ctx.activeChildRoute.route === child ? "page" : undefined}
            onClick={() => navigate(child)}
            className={cn(
              "rounded-md px-2.5 py-1 text-sm",
              ctx.activeChildRoute.route === child ? "bg-raised font-medium text-fg" : "text-muted hover:text-fg",
            )}
          >
            {label}
          </button>
        ))}
      </nav>
      <div className="flex-1" />
      {right}
    </div>
  );
}

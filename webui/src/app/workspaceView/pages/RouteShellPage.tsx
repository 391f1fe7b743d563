import { useRef } from "react";
import { cn } from "@/components/ui";
import { ChildOutlet } from "@/workspace/ChildOutlet";
import { useRouteRegistry } from "@/workspace/routeRegistry";
import { useTabContext } from "@/workspace/TabContext";
import { useScrollPosition } from "@/workspace/useScrollPosition";
import { useTabActions } from "@/workspace/useTabActions";

// Parent page of routes whose own pages come later: a row of child routes and the
// active child's page.
export default function RouteShellPage() {
  const ctx = useTabContext();
  const { navigate } = useTabActions();
  const scroller = useRef<HTMLDivElement>(null);
  useScrollPosition(scroller);
  const children = Object.keys(useRouteRegistry().get(ctx.route)?.children ?? {});
  return (
    <div className="flex h-full flex-col">
      {children.length > 1 && (
        <div role="tablist" aria-label="Views" className="flex gap-1 border-b border-border px-3 pt-2">
          {children.map((c) => (
            <button
              key={c}
              role="tab"
              aria-selected={c === ctx.activeChildRoute.route}
              onClick={() => navigate(c)}
              className={cn(
                "rounded-t-md px-3 py-1.5 text-sm",
                c === ctx.activeChildRoute.route ? "border-b-2 border-accent text-fg" : "text-muted hover:text-fg",
              )}
            >
              {c}
            </button>
          ))}
        </div>
      )}
      <div ref={scroller} className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
    </div>
  );
}

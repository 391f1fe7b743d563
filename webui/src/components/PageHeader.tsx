import type { ReactNode } from "react";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { cn } from "./ui";

export interface PageNavItem {
  route: string;
  label: string;
  icon?: ReactNode;
}

// The child-route navigation of a tab, then the page's own content, and optional
// content on the right. With several items Meta+Shift+l / Meta+Shift+h move
// between them without wrapping.
export function PageHeader({ items, children, right }: { items: PageNavItem[]; children?: ReactNode; right?: ReactNode }) {
  const ctx = useTabContext();
  const { navigate } = useTabActions();
  const active = ctx.activeChildRoute.route;
  const index = items.findIndex((i) => i.route === active);
  const move = (step: number) => {
    const next = items[index + step];
    if (next) navigate(next.route);
  };
  return (
    <div className="flex h-11 shrink-0 items-center gap-2 border-b border-border px-3" data-testid="page-header">
      {items.length > 1 && (
        <>
          <HotkeyBinding hotkey="Meta+Shift+l" description="Open Next Tab" onPress={() => move(1)} />
          <HotkeyBinding hotkey="Meta+Shift+h" description="Open Previous Tab" onPress={() => move(-1)} />
        </>
      )}
      {items.length > 0 && (
        <nav className="flex items-center gap-1" aria-label="Views">
          {items.map((item) => (
            <button
              key={item.route}
              type="button"
              aria-current={item.route === active ? "page" : undefined}
              onClick={() => navigate(item.route)}
              className={cn(
                "flex h-7 items-center gap-1.5 rounded-md px-2.5 text-sm",
                item.route === active ? "bg-raised font-medium text-fg" : "text-muted hover:text-fg",
              )}
            >
              {item.icon}
              {item.label}
            </button>
          ))}
        </nav>
      )}
      <div className="flex min-w-0 flex-1 items-center gap-2">{children}</div>
      {right && <div className="flex items-center gap-2">{right}</div>}
    </div>
  );
}

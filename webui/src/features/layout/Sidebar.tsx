import { useAtomValue, useSetAtom } from "jotai";
import { useRef, useState } from "react";
import { Logo } from "@/components/ui";
import { MAKER_LINKS } from "@/config/links";
import { connectErrorAtom, connectingAtom } from "@/features/connections";
import { explorerHostAtom } from "@/features/explorer";
import { useTheme } from "@/features/theme";
import { openLink } from "@/shell/bridge";
import { currentConnectionIDAtom } from "@/state/atoms";
import { clampSidebarSize } from "./sidebarModel";

const HANDLE_WIDTH = 7;
const CLICK_TOLERANCE_PX = 3;

export function Sidebar({ size, onResize, collapsed, onToggleCollapsed, showExplorer }: {
  size: number;
  onResize: (size: number) => void;
  collapsed: boolean;
  onToggleCollapsed: () => void;
  showExplorer: boolean;
}) {
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const connecting = useAtomValue(connectingAtom);
  const connectError = useAtomValue(connectErrorAtom);
  const { theme } = useTheme();
  const setExplorerHost = useSetAtom(explorerHostAtom);
  const [width, setWidth] = useState(size);
  // A new starting width (the stored one, arrived after the first draw) replaces the shown one.
  const [startWidth, setStartWidth] = useState(size);
  if (size !== startWidth) {
    setStartWidth(size);
    setWidth(size);
  }
  // A drag stores its width once, when the pointer is let go: a width from
  // the middle of a drag is never stored, however slow the moves come.
  const drag = useRef<{ x: number; moved: boolean; width: number } | undefined>(undefined);

  const onPointerDown = (e: React.PointerEvent<HTMLButtonElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, moved: false, width };
  };
  const onPointerMove = (e: React.PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || collapsed) return;
    if (Math.abs(e.clientX - d.x) > CLICK_TOLERANCE_PX) d.moved = true;
    if (!d.moved) return;
    const rail = e.currentTarget.parentElement?.getBoundingClientRect().left ?? 0;
    const next = clampSidebarSize(((e.clientX - rail) / window.innerWidth) * 100);
    d.width = next;
    setWidth(next);
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = undefined;
    if (!d) return;
    if (d.moved) onResize(d.width);
    else onToggleCollapsed();
  };
  // A drag the browser takes away (a lost capture) keeps the width it reached.
  const onDragCancel = () => {
    const d = drag.current;
    drag.current = undefined;
    if (d?.moved) onResize(d.width);
  };

  const body = connectionID && !connecting && !connectError && showExplorer;
  return (
    <div className="relative flex h-full shrink-0" data-testid="sidebar">
      {!collapsed && (
        <aside className="flex h-full min-w-0 flex-col bg-panel" style={{ width: `${width}vw` }} data-testid="sidebar-panel">
          <div className="flex h-[46px] shrink-0 items-center border-b border-border px-3">
            <a
              href={MAKER_LINKS.website}
              aria-label="Zorv website"
              onClick={(e) => {
                e.preventDefault();
                void openLink(MAKER_LINKS.website).catch(() => undefined);
              }}
            >
              <Logo theme={theme} size={26} />
            </a>
          </div>
          {/* The explorer is drawn here by its drag layer (features/explorer/DragLayer.tsx). */}
          <div className="min-h-0 flex-1" ref={body ? setExplorerHost : null} />
        </aside>
      )}
      <button
        type="button"
        aria-label="Resize or collapse the sidebar"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onDragCancel}
        onLostPointerCapture={onDragCancel}
        onKeyDown={(e) => {
          if (e.key !== "Enter" && e.key !== " ") return;
          e.preventDefault();
          onToggleCollapsed();
        }}
        className="h-full shrink-0 cursor-col-resize border-r border-border bg-panel hover:bg-accent/30"
        style={{ width: HANDLE_WIDTH }}
        data-testid="sidebar-handle"
      />
    </div>
  );
}

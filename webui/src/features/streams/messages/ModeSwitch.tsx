import { useEffect, useRef, useState, type RefObject } from "react";
import { IconActivity, IconList } from "@/components/icons";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { Button, Tooltip } from "@/components/ui";

// Narrower tabs show the mode buttons as icons only.
const WORDS_MIN_WIDTH = 400;

// Whether the element is wide enough for the words; until measured it counts as wide.
export function useWideEnough(ref: RefObject<HTMLElement | null>): boolean {
  const [wide, setWide] = useState(true);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWide(el.clientWidth >= WORDS_MIN_WIDTH));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return wide;
}

// The two buttons of the messages page's modes.
export function ModeSwitch({ realtime, history, disabled, onToggle, wide }: {
  realtime: boolean;
  history: boolean;
  disabled: boolean;
  onToggle: () => void;
  wide: boolean;
}) {
  return (
    <Tooltip content={<ShortcutBadge label="Toggle Mode" hotkey="Meta+Shift+K" />}>
      <div className="flex rounded-md border border-border" role="group" aria-label="Mode">
        <Button size="sm" variant={realtime ? "primary" : "ghost"} aria-label="Realtime" aria-pressed={realtime} disabled={disabled} onClick={() => !realtime && onToggle()}>
          <IconActivity width={14} height={14} />
          {wide && "Realtime"}
        </Button>
        <Button size="sm" variant={history ? "primary" : "ghost"} aria-label="History" aria-pressed={history} disabled={disabled} onClick={() => !history && onToggle()}>
          <IconList width={14} height={14} />
          {wide && "History"}
        </Button>
      </div>
    </Tooltip>
  );
}

// A ref for the page's root and whether it is wide enough for words.
export function usePageWidth() {
  const ref = useRef<HTMLDivElement>(null);
  return [ref, useWideEnough(ref)] as const;
}

import { useRef } from "react";

export const KEYS_PANEL_MIN = 5;
export const KEYS_PANEL_MAX = 50;

export const clampPanelSize = (percent: number) => Math.min(KEYS_PANEL_MAX, Math.max(KEYS_PANEL_MIN, percent));

// A vertical handle that resizes the panel on its left, in percent of the
// surrounding row's width; `onSize` gets the last size when the drag ends.
export function PanelResizer({ size, onSize }: { size: number; onSize: (percent: number) => void }) {
  const handle = useRef<HTMLButtonElement>(null);
  const onPointerDown = (e: React.PointerEvent<HTMLButtonElement>) => {
    const row = handle.current?.parentElement;
    const panel = handle.current?.previousElementSibling as HTMLElement | null;
    if (!row || !panel) return;
    e.preventDefault();
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    const left = row.getBoundingClientRect().left;
    const width = row.getBoundingClientRect().width;
    let last = size;
    const move = (ev: PointerEvent) => {
      last = clampPanelSize(((ev.clientX - left) / width) * 100);
      panel.style.width = `${last}%`;
    };
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      onSize(Math.round(last * 10) / 10);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
  };
  const step = (d: number) => onSize(clampPanelSize(size + d));
  return (
    <button
      ref={handle}
      type="button"
      aria-label="Resize Keys Panel"
      title={`${size}%`}
      onPointerDown={onPointerDown}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft") step(-1);
        if (e.key === "ArrowRight") step(1);
      }}
      className="w-1 shrink-0 cursor-col-resize bg-border/60 hover:bg-accent/40 focus-visible:bg-accent/60"
    />
  );
}

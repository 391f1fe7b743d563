import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { useState, type ReactNode } from "react";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { IconCheck, IconCopy } from "./icons";
import { cn } from "./ui";

export const COPY_MODE_DELAY_MS = 400;
export const COPIED_MARK_MS = 1000;

interface CopyValueProps {
  value: string | null | undefined;
  children: ReactNode;
  // Keeps the mouse release from reaching what lies under the value.
  stopPropagation?: boolean;
  showValueInTooltip?: boolean;
  size?: "sm" | "md";
  className?: string;
}

// Content that copies `value` when clicked after the pointer (or focus) has rested
// on it for 400 ms. Before that a click passes through to what lies under it; in
// copy mode it never does, so a value inside a clickable row does not open the row.
export function CopyValue({ value, children, stopPropagation, showValueInTooltip, size = "sm", className }: CopyValueProps) {
  const [copyMode, setCopyMode] = useState(false);
  const [copied, setCopied] = useState(false);
  const enterCopyMode = useDebouncedCallback(() => setCopyMode(true), COPY_MODE_DELAY_MS);
  const unmarkCopied = useDebouncedCallback(() => setCopied(false), COPIED_MARK_MS);

  if (!value) {
    return (
      <button type="button" disabled className={cn("cursor-default text-left", className)}>
        {children}
      </button>
    );
  }

  const arm = () => enterCopyMode();
  const disarm = () => {
    enterCopyMode.cancel();
    setCopyMode(false);
    setCopied(false);
  };
  const copy = (e: React.MouseEvent) => {
    if (!copyMode) return;
    if (stopPropagation) e.stopPropagation();
    void navigator.clipboard?.writeText(value).catch((err) => console.error("copy failed", err));
    setCopied(true);
    unmarkCopied();
  };

  // Its own provider: the copy tooltip opens only in copy mode, so it shares
  // no delay with the other tooltips.
  return (
    <TooltipPrimitive.Provider>
      <TooltipPrimitive.Root open={copyMode}>
        <TooltipPrimitive.Trigger asChild>
          <span
            role="button"
            tabIndex={0}
            data-testid="copy-value"
            data-copy-mode={copyMode ? "on" : "off"}
            className={cn("cursor-pointer rounded-sm hover:bg-accent/10", size === "md" ? "text-sm" : "text-xs", className)}
            onPointerEnter={arm}
            onPointerLeave={disarm}
            onFocus={arm}
            onBlur={disarm}
            onMouseUp={copy}
            onClickCapture={(e) => {
              if (!copyMode) return;
              e.stopPropagation();
              e.preventDefault();
            }}
            onKeyDown={(e) => {
              if (e.key !== "Enter" && e.key !== " ") return;
              e.preventDefault();
              e.stopPropagation();
              void navigator.clipboard?.writeText(value).catch(() => undefined);
              setCopied(true);
            }}
          >
            {children}
          </span>
        </TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal>
          <TooltipPrimitive.Content
            sideOffset={4}
            className="z-50 flex max-w-sm items-center gap-1.5 rounded-md border border-border bg-panel px-2 py-1 text-xs text-fg shadow-lg"
          >
            {copied ? <IconCheck className="text-green-500" aria-label="Copied" /> : <IconCopy aria-label="Copy" />}
            {showValueInTooltip && <span className="truncate font-mono">{value}</span>}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
}

import * as D from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import { IconX } from "./icons";
import { cn } from "./ui";

// The height of a code editor or diff that a dialog is about: as much as the
// dialog can hold (it may shrink when the dialog has more to show).
export const DIALOG_EDITOR_CLASS = "h-[calc(90vh-12rem)] min-h-0 shrink";

interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  className?: string;
  // Alert-style dialogs are not closed by clicks outside (or, optionally, Escape).
  modalOnly?: boolean;
  noEscape?: boolean;
  closeButton?: boolean;
}

export function Dialog({ open, onOpenChange, title, description, children, footer, className, modalOnly, noEscape, closeButton = true }: DialogProps) {
  return (
    <D.Root open={open} onOpenChange={onOpenChange}>
      <D.Portal>
        <D.Overlay className="fixed inset-0 z-40 bg-black/50 backdrop-blur-sm" />
        <D.Content
          onInteractOutside={modalOnly ? (e) => e.preventDefault() : undefined}
          onEscapeKeyDown={noEscape ? (e) => e.preventDefault() : undefined}
          aria-describedby={undefined}
          className={cn(
            "fixed left-1/2 top-1/2 z-50 flex max-h-[90vh] w-[32rem] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-xl border border-border bg-panel p-6 shadow-2xl",
            className,
          )}
        >
          <div className="flex flex-col gap-1.5">
            <D.Title className="text-lg font-semibold">{title}</D.Title>
            {description && <D.Description className="text-sm text-muted">{description}</D.Description>}
          </div>
          {children}
          {footer && <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">{footer}</div>}
          {closeButton && (
            <D.Close aria-label="Close" className="absolute right-4 top-4 rounded p-1 text-muted hover:bg-raised hover:text-fg">
              <IconX />
            </D.Close>
          )}
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

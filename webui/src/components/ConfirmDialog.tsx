import type { ReactNode } from "react";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";

// A yes-or-cancel question with the confirm button's own label.
export function ConfirmDialog({ title, text, confirm, pending, onConfirm, onClose, children }: {
  title: string;
  text: ReactNode;
  confirm: string;
  pending?: boolean;
  onConfirm: () => unknown;
  onClose: () => void;
  children?: ReactNode;
}) {
  return (
    <Dialog
      open
      onOpenChange={(open) => !open && onClose()}
      title={title}
      modalOnly
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="destructive" onClick={onConfirm} disabled={pending}>
            {pending && <Spinner size={12} />}
            {confirm}
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">{text}</p>
      {children}
    </Dialog>
  );
}

import { Dialog } from "@/components/Dialog";
import { Button } from "@/components/ui";

interface CancelFormDialogProps {
  title: string;
  question: string;
  // Set while the form's request is on its way: the form cannot be left, the
  // server's answer is still to be shown.
  busy?: string;
  // Whether a click outside the dialog leaves it open.
  modalOnly?: boolean;
  onContinue: () => void;
  onCancel: () => void;
}

// Leaving a form asks first.
export function CancelFormDialog({ title, question, busy, modalOnly, onContinue, onCancel }: CancelFormDialogProps) {
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onContinue()}
      title={title}
      modalOnly={modalOnly}
      footer={
        <>
          <Button onClick={onContinue}>Continue Creating</Button>
          <Button variant="destructive" disabled={!!busy} onClick={onCancel}>
            Cancel
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">{question}</p>
      {busy && (
        <p role="status" className="text-sm">
          {busy}
        </p>
      )}
    </Dialog>
  );
}

import { Dialog } from "@/components/Dialog";
import { Button } from "@/components/ui";

// Leaving the form asks first, in every mode with the same words. While the
// form's request is on its way (`busy` says so) the form cannot be left: the
// server's answer is still to be shown.
export function CancelFormDialog({ busy, onContinue, onCancel }: { busy?: string; onContinue: () => void; onCancel: () => void }) {
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onContinue()}
      title="Cancel Stream Creation"
      modalOnly
      footer={
        <>
          <Button onClick={onContinue}>Continue Creating</Button>
          <Button variant="destructive" disabled={!!busy} onClick={onCancel}>
            Cancel
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">Are you sure you want to cancel the stream creation?</p>
      {busy && (
        <p role="status" className="text-sm">
          {busy}
        </p>
      )}
    </Dialog>
  );
}

import { Dialog } from "@/components/Dialog";
import { Button } from "@/components/ui";

// Leaving the form asks first, in every mode with the same words.
export function CancelFormDialog({ onContinue, onCancel }: { onContinue: () => void; onCancel: () => void }) {
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onContinue()}
      title="Cancel Stream Creation"
      modalOnly
      footer={
        <>
          <Button onClick={onContinue}>Continue Creating</Button>
          <Button variant="destructive" onClick={onCancel}>
            Cancel
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">Are you sure you want to cancel the stream creation?</p>
    </Dialog>
  );
}

import { Dialog } from "./Dialog";
import { Button } from "./ui";

// A failed preview, with the server's reason when it gave one.
export function PreviewFailedDialog({ reason, onClose }: { reason: string; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()} title="Preview Failed" footer={<Button onClick={onClose}>Close</Button>}>
      <p className="text-sm">Failed to generate configuration preview. Please check your form data and try again.</p>
      {reason && (
        <p className="mt-2 break-words rounded-md bg-danger/10 px-3 py-2 text-sm text-danger" data-testid="preview-failure-reason">
          {reason}
        </p>
      )}
    </Dialog>
  );
}

import { Alert, Button } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";

export function SystemAccountRequired() {
  return (
    <div className="p-4">
      <Alert variant="info" title="No system account configured">
        Please configure a system account in your connection settings to view server information.
      </Alert>
    </div>
  );
}

// An error notice with a Retry button that "meta + r" also presses.
export function ErrorWithRetry({ children, onRetry }: { children: React.ReactNode; onRetry: () => void }) {
  return (
    <div className="flex flex-col gap-3 p-4">
      <HotkeyBinding hotkey="Meta+r" description="Retry" onPress={onRetry} />
      <Alert variant="destructive">{children}</Alert>
      <div>
        <Button size="sm" onClick={onRetry}>
          Retry
        </Button>
      </div>
    </div>
  );
}

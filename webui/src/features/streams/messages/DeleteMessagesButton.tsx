import { useState } from "react";
import { toast } from "sonner";
import { Button, Spinner } from "@/components/ui";
import { useDeleteMessages } from "./api";
import type { MsgDTO } from "../types";

// Two separate clicks delete the selected messages (a double click only arms
// the button); the list is fetched again either way.
export function DeleteMessagesButton({ id, stream, rows, clear, onDone }: {
  id: string;
  stream: string;
  rows: MsgDTO[];
  clear: () => void;
  onDone: () => void;
}) {
  const [confirming, setConfirming] = useState(false);
  const remove = useDeleteMessages(id, stream);
  const click = (e: React.MouseEvent) => {
    if (!confirming) {
      setConfirming(true);
      return;
    }
    // The second click of a double click is not a confirmation.
    if (e.detail > 1) return;
    return remove.mutateAsync(
      rows.map((r) => r.sequence),
      {
        onSuccess: () => {
          toast.success(`Deleted ${rows.length} messages`);
          clear();
        },
        onError: () => toast.error("An error occurred deleting the messages."),
        onSettled: () => {
          setConfirming(false);
          onDone();
        },
      },
    );
  };
  return (
    <Button size="sm" variant="destructive" onClick={click} disabled={remove.isPending}>
      {remove.isPending ? (
        <>
          <Spinner size={12} /> Please wait...
        </>
      ) : confirming ? (
        "Click to confirm"
      ) : (
        "Delete Messages"
      )}
    </Button>
  );
}

import { useState } from "react";
import { Dialog } from "@/components/Dialog";
import { Button, Tooltip } from "@/components/ui";
import type { MsgDTO } from "../types";

// Marks a transformed payload; a failed transformation opens its error.
export function TransformIndicator({ message }: { message: MsgDTO }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  if (!message.transformed && !message.transform_error) return null;
  if (!message.transform_error) {
    return (
      <Tooltip content="Message payload transformed">
        <span role="img" aria-label="Message payload transformed" className="text-accent">⚙</span>
      </Tooltip>
    );
  }
  const copy = () => {
    void navigator.clipboard?.writeText(message.transform_error ?? "");
    setCopied(true);
    setTimeout(() => setCopied(false), 2000);
  };
  return (
    <>
      <Tooltip content="Message transformation failed (click for more details)">
        <button
          type="button"
          aria-label="Message transformation failed"
          className="text-danger"
          onClick={(e) => {
            e.stopPropagation();
            setOpen(true);
          }}
        >
          ⚠
        </button>
      </Tooltip>
      <Dialog
        open={open}
        onOpenChange={setOpen}
        title={`Message Transformation Failed (Sequence: ${message.sequence})`}
        footer={<Button onClick={copy}>{copied ? "Copied" : "Copy Error"}</Button>}
      >
        <pre className="whitespace-pre-wrap font-mono text-xs">{message.transform_error}</pre>
      </Dialog>
    </>
  );
}

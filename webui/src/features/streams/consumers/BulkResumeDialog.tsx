import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";
import { streamPath } from "../api";
import { PauseUnsupportedAlert, usePauseUnsupported } from "./PauseUnsupported";
import { BulkProgress } from "@/components/bulkProgress/BulkProgress";
import { completionToast } from "../bulk/runModel";
import { showCompletionToast } from "../bulk/showToast";
import { useBulkSocketRun } from "../bulk/useBulkSocketRun";
import { CONSUMER_KEYS } from "./BulkPauseDialog";

const DONE_TEXTS = { title: "Bulk Resume Complete", nothing: "No consumers to resume.", noun: "consumer", done: "resumed successfully" };

// Resumes the stream's consumers; the backend chooses the consumers.
export function BulkResumeDialog({ id, stream, onClose, onDone }: { id: string; stream: string; onClose: () => void; onDone: () => void }) {
  const unsupported = usePauseUnsupported(id);
  const bulk = useBulkSocketRun({
    path: `${streamPath(id, stream)}/consumers-resume-bulk`,
    keys: CONSUMER_KEYS,
    notSent: "Unable to start bulk resume operation",
    failed: "Failed to connect to server for bulk resume operation",
    onFinished: (run) => {
      showCompletionToast(completionToast(run, DONE_TEXTS));
      onDone();
      if (!run.total) onClose();
    },
  });
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Resume Consumers"
      description={stream}
      className="w-[36rem]"
      footer={
        <>
          <Button onClick={onClose}>{bulk.run.results.length > 0 ? "Close" : "Cancel"}</Button>
          <Button variant="primary" disabled={bulk.running || bulk.phase === "finished" || !!unsupported} onClick={() => bulk.start({})}>
            {bulk.running && <Spinner size={12} />}
            Resume Consumers
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">This will allow these consumers to start processing messages again.</p>
      <PauseUnsupportedAlert reason={unsupported} />
      {bulk.phase !== "idle" && <BulkProgress run={bulk.run} running={bulk.running} rowHeight={30} overscan={30} />}
    </Dialog>
  );
}

import { useState } from "react";
import { FormProvider, useForm, useWatch } from "react-hook-form";
import { DateField, RadioGroupField, TextField, TimeField } from "@/components/form";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";
import { streamPath } from "../api";
import { PauseUnsupportedAlert, usePauseUnsupported } from "./PauseUnsupported";
import { BulkProgress } from "@/components/bulkProgress/BulkProgress";
import { completionToast, type RunState } from "../bulk/runModel";
import { showCompletionToast } from "../bulk/showToast";
import { useBulkSocketRun } from "../bulk/useBulkSocketRun";
import { bulkPauseUntil, defaultBulkPauseValues, type BulkPauseValues } from "./pauseModel";

export const CONSUMER_KEYS = { total: "totalConsumers", name: "consumerName" } as const;
const DONE_TEXTS = { title: "Bulk Pause Complete", nothing: "No consumers found to pause.", noun: "consumer", done: "paused successfully" };
const MODES = [
  { value: "duration", label: "Pause for a duration" },
  { value: "until", label: "Pause until a specific date/time" },
];

// Pauses the stream's consumers until a moment; the backend chooses the consumers.
export function BulkPauseDialog({ id, stream, onClose, onDone }: { id: string; stream: string; onClose: () => void; onDone: () => void }) {
  const [now] = useState(() => new Date());
  const form = useForm<BulkPauseValues>({ defaultValues: defaultBulkPauseValues(now) });
  const mode = useWatch({ control: form.control, name: "mode" });
  const unsupported = usePauseUnsupported(id);
  const bulk = useBulkSocketRun({
    path: `${streamPath(id, stream)}/consumers-pause-bulk`,
    keys: CONSUMER_KEYS,
    notSent: "Unable to send pause command",
    failed: "Failed to connect to server for bulk pause operation",
    onFinished: (run: RunState) => {
      showCompletionToast(completionToast(run, DONE_TEXTS));
      onDone();
      if (!run.total) onClose();
    },
  });
  const submit = form.handleSubmit((values) => {
    const until = bulkPauseUntil(values, new Date());
    if (!until.ok) {
      for (const [field, message] of Object.entries(until.errors)) form.setError(field as keyof BulkPauseValues, { message });
      return;
    }
    bulk.start({ pauseUntil: until.iso, skipPaused: values.skipPaused });
  });
  const hasResults = bulk.run.results.length > 0;
  // The button and Enter in the form start one run, and none once it finished.
  const startable = !bulk.running && bulk.phase !== "finished" && !unsupported;
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Pause All Consumers"
      description={stream}
      className="w-[36rem]"
      footer={
        <>
          <Button onClick={onClose}>{hasResults ? "Close" : "Cancel"}</Button>
          <Button variant="primary" disabled={!startable} onClick={() => void submit()}>
            {bulk.running && <Spinner size={12} />}
            Pause Consumers
          </Button>
        </>
      }
    >
      <PauseUnsupportedAlert reason={unsupported} />
      <FormProvider {...form}>
        <form className="flex flex-col gap-3 text-sm" onSubmit={(e) => (e.preventDefault(), startable && void submit())} data-testid="bulk-pause-form">
          <RadioGroupField name="mode" options={MODES} disabled={bulk.running} />
          {mode === "duration" ? (
            <TextField name="duration" label="Duration" placeholder="e.g., 1h, 30m, 2h30m" help="Examples: 30s, 5m, 1h, 2h30m, 24h" disabled={bulk.running} />
          ) : (
            <div className="flex flex-col gap-2">
              <div className="flex flex-wrap gap-3">
                <DateField name="date" label="Date" disabled={bulk.running} />
                <TimeField name="time" label="Time" disabled={bulk.running} />
              </div>
              <p className="text-xs text-muted">Your local time zone will be used</p>
            </div>
          )}
          <label className="flex items-center gap-2">
            <input type="checkbox" {...form.register("skipPaused")} disabled={bulk.running} />
            Skip paused consumers
          </label>
        </form>
      </FormProvider>
      {bulk.phase !== "idle" && <BulkProgress run={bulk.run} running={bulk.running} rowHeight={30} overscan={30} />}
    </Dialog>
  );
}

import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { FormProvider, useForm, useWatch } from "react-hook-form";
import { toast } from "sonner";
import { api } from "@/api/api";
import { ApiError, encode, errorMessage } from "@/api/apiClient";
import { touching } from "@/api/changes";
import { connectionKeys, streamKeys } from "@/api/queryKeys";
import { DateField, RadioGroupField, TextField, TimeField } from "@/components/form";
import { Dialog } from "@/components/Dialog";
import { Alert, Button, Spinner, useSingleFlight } from "@/components/ui";
import { formatDateTime } from "@/lib/notation/dateTime";
import { streamPath } from "../api";
import { anHourLater, consumerPauseUntil, type SinglePauseValues } from "./pauseModel";
import { PauseUnsupportedAlert, usePauseUnsupported } from "./PauseUnsupported";

const MODES = [
  { value: "duration", label: "Pause for a duration" },
  { value: "until", label: "Pause until a specific date/time" },
];
const DURATION_HELP = "A sequence of numbers with units: ns, us or µs, ms, s, m, h. Examples: 30s, 5m, 1h, 2h45m";

const consumerPath = (id: string, stream: string, consumer: string) => `${streamPath(id, stream)}/consumers/${encode(consumer)}`;

// A pause or a resume touches the consumer and the stream's consumer list.
const pauseTouches = (id: string, stream: string, consumer: string) =>
  touching(id, () => [{ queryKey: connectionKeys.consumers(id, stream) }, { queryKey: streamKeys.consumer(id, stream, consumer) }]);

// Pauses one consumer until a moment. A refused request stays in the dialog.
export function PauseConsumerDialog({ id, stream, consumer, onClose, onDone }: { id: string; stream: string; consumer: string; onClose: () => void; onDone: () => void }) {
  const [now] = useState(() => new Date());
  const form = useForm<SinglePauseValues>({ defaultValues: { mode: "until", duration: "1h", ...anHourLater(now) } });
  const mode = useWatch({ control: form.control, name: "mode" });
  const unsupported = usePauseUnsupported(id);
  const pause = useMutation({
    mutationFn: (until: string) => api.put(`${consumerPath(id, stream, consumer)}/pause`, { pause_until: until }),
    meta: pauseTouches(id, stream, consumer),
    onSuccess: (_, until) => {
      toast.success("Consumer Paused", { description: `Consumer "${consumer}" has been paused until ${formatDateTime(until)}` });
      onDone();
      onClose();
    },
    // A refused or unanswered request shows in the dialog, which stays open.
    onError: (e) => {
      if (!(e instanceof ApiError) && !(e instanceof TypeError)) toast.error("Failed to pause consumer", { description: e.message });
    },
  });
  const submit = form.handleSubmit((values) => {
    const until = consumerPauseUntil(values, new Date());
    if (!until.ok) {
      for (const [field, message] of Object.entries(until.errors)) form.setError(field as keyof SinglePauseValues, { message });
      return;
    }
    return pause.mutateAsync(until.iso).catch(() => undefined);
  });
  // The button and Enter in the form send one pause at a time.
  const [sending, once] = useSingleFlight();
  const send = () => once(() => (unsupported ? undefined : submit()));
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Pause Consumer"
      description={consumer}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={sending || !!unsupported} onClick={send}>
            {sending && <Spinner size={12} />}
            Pause Consumer
          </Button>
        </>
      }
    >
      <PauseUnsupportedAlert reason={unsupported} />
      <FormProvider {...form}>
        <form className="flex flex-col gap-3 text-sm" onSubmit={(e) => (e.preventDefault(), send())}>
          <RadioGroupField name="mode" options={MODES} />
          {mode === "duration" ? (
            <TextField name="duration" label="Duration" placeholder="e.g., 1h, 30m, 2h30m" help={DURATION_HELP} />
          ) : (
            <div className="flex flex-col gap-2">
              <div className="flex flex-wrap gap-3">
                <DateField name="date" label="Date" />
                <TimeField name="time" label="Time" />
              </div>
              <p className="text-xs text-muted">Your local time zone will be used</p>
            </div>
          )}
        </form>
      </FormProvider>
      {pause.error && <Alert variant="destructive">{errorMessage(pause.error, "Failed to pause consumer")}</Alert>}
    </Dialog>
  );
}

export function ResumeConsumerDialog({ id, stream, consumer, onClose, onDone }: { id: string; stream: string; consumer: string; onClose: () => void; onDone: () => void }) {
  const unsupported = usePauseUnsupported(id);
  const resume = useMutation({
    mutationFn: () => api.put(`${consumerPath(id, stream, consumer)}/resume`),
    meta: pauseTouches(id, stream, consumer),
    onSuccess: () => {
      toast.success("Consumer Resumed", { description: `Consumer "${consumer}" has been resumed` });
      onDone();
      onClose();
    },
    onError: (e) => toast.error("Failed to resume consumer", { description: errorMessage(e, "") }),
  });
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Resume Consumer"
      description={consumer}
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={resume.isPending || !!unsupported} onClick={() => resume.mutateAsync()}>
            {resume.isPending ? "Resuming..." : "Resume Consumer"}
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">This will allow the consumer to start processing messages again.</p>
      <PauseUnsupportedAlert reason={unsupported} />
    </Dialog>
  );
}

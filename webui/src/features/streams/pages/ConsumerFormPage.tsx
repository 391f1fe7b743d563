import { useEffect, useRef, useState } from "react";
import { FormProvider, useWatch } from "react-hook-form";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { stringifyJson } from "@/lib/json";
import { readConsumer, useConsumer, useConsumerMutations } from "../consumers/api";
import { ConfirmAgainNotice, EditConflicts } from "@/components/EditConflicts";
import { mergeEdits, type EditConflict } from "@/lib/edits";
import { useConfirmOnCurrent } from "@/lib/useConfirmOnCurrent";
import { showsCopyBeingRefreshed } from "@/lib/freshData";
import { CodeEditor, DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { FailureAlert } from "@/components/FailureAlert";
import { CreateAnotherSwitch, KeyValueRowsField, rulesResolver, SelectField, SwitchField, TagField, TextField } from "@/components/form";
import { Alert, Button, CenteredSpinner, useSingleFlight } from "@/components/ui";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { useTabForm } from "@/workspace/useTabForm";
import {
  CONSUMER_FIELD_LABELS,
  consumerNameLengthError,
  consumerWireConfig,
  creationPreview,
  NEW_CONSUMER,
  validateConsumer,
  valuesFromConfig,
  type ConsumerFormValues,
} from "../consumers/formModel";
import type { ConsumerDTO } from "../consumers/types";

type Mode = "create" | "edit" | "duplicate";

const CONSUMER_TYPES: [string, string][] = [
  ["pull", "Pull Consumer"],
  ["push", "Push Consumer"],
];
const DELIVER_POLICIES: [string, string][] = [
  ["all", "All Messages"],
  ["last", "Last Message"],
  ["new", "New Messages Only"],
  ["by_start_sequence", "By Start Sequence"],
  ["by_start_time", "By Start Time"],
  ["last_per_subject", "Last Per Subject"],
];
const ACK_POLICIES: [string, string][] = [
  ["explicit", "Explicit"],
  ["all", "All"],
  ["none", "None"],
];
const REPLAY_POLICIES: [string, string][] = [
  ["instant", "Instant"],
  ["original", "Original Timing"],
];

function Section({ title, description, children }: { title: string; description: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-lg border border-border p-4">
      <div>
        <h3 className="font-semibold">{title}</h3>
        <p className="text-xs text-muted">{description}</p>
      </div>
      <div className="grid grid-cols-1 gap-3 @[56rem]/fields:grid-cols-2">{children}</div>
    </section>
  );
}

const json = (value: unknown) => stringifyJson(value, 2);

// A configuration to confirm, or the original and the updated one side by
// side in a diff under their headings.
function ConfigComparison({ left, right }: { left?: unknown; right: unknown }) {
  if (left === undefined) {
    return (
      <div className={DIALOG_EDITOR_CLASS} data-testid="config-updated">
        <CodeEditor code={json(right)} readonly defaultLang="json" allowFullscreen={false} />
      </div>
    );
  }
  return (
    <div className="flex min-h-0 flex-col gap-1">
      <div className="grid grid-cols-2 gap-4 text-sm font-semibold">
        <span>Original</span>
        <span>Updated</span>
      </div>
      <div className={DIALOG_EDITOR_CLASS} data-testid="config-updated">
        <DiffEditor originalCode={json(left)} modifiedCode={json(right)} language="json" readonly />
      </div>
    </div>
  );
}

// The rules of the consumer form, with its stream's name.
const consumerResolver = (stream: string) => rulesResolver<ConsumerFormValues>((values) => validateConsumer(values, stream) as Record<string, string>);

type Config = Record<string, unknown>;

// A confirmation of the form's configuration: its title and text over the
// configuration, or (`sideBySide`) over the original and the updated one.
function ConfigDialog({ title, text, sideBySide, left, right, notices, footer, onClose }: {
  title: string;
  text: string;
  sideBySide?: boolean;
  left?: unknown;
  // The configuration, until it is ready: nothing.
  right?: unknown;
  notices?: React.ReactNode;
  footer: React.ReactNode;
  onClose: () => void;
}) {
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()} title={title} className={sideBySide ? "w-[72rem]" : "w-[48rem]"} footer={footer}>
      {notices}
      <p className="text-sm">{text}</p>
      {right === undefined ? <p className="text-sm text-muted">Running configuration dry-run...</p> : <ConfigComparison left={left} right={right} />}
    </Dialog>
  );
}

// What an update's confirmation shows and sends: the user's edits on top of
// the consumer as a read found it (or the form's own configuration when it
// could not be read), beside the consumer, as the server's dry run shows them.
interface UpdateComparison {
  left?: unknown;
  right: unknown;
  sent: Config;
  conflicts: EditConflict[];
}

// The update's confirmation ("Show Changes" only shows it): opens once the
// dry run of the first comparison has answered.
function UpdateConfirmation({ stream, consumer, start, edited, original, changesOnly, saving, onSend, onClose }: {
  stream: string;
  consumer: string;
  start: ConsumerFormValues;
  edited: ConsumerFormValues;
  original?: Config;
  changesOnly: boolean;
  saving: boolean;
  onSend: (sent: Config) => unknown;
  onClose: () => void;
}) {
  const ctx = useTabContext();
  const m = useConsumerMutations(ctx.connectionID, stream);
  const c = useConfirmOnCurrent<Config, UpdateComparison>({
    read: () => readConsumer<{ config: Config }>(ctx.connectionID, stream, consumer).then((r) => r.config),
    compare: async (found) => {
      const current = "record" in found ? found.record : undefined;
      const { merged, conflicts } = current ? mergeEdits(start, edited, valuesFromConfig(current)) : { merged: edited, conflicts: [] };
      const sent = consumerWireConfig(merged);
      const answer = await m.dryRunExisting.mutateAsync({ consumer, body: { config: sent } }).catch(() => undefined);
      const d = answer as { original_config?: unknown; merged_config?: unknown } | undefined;
      return { left: d?.original_config ?? current ?? original, right: d?.merged_config ?? sent, sent, conflicts };
    },
    send: (comparison) => onSend(comparison.sent),
  });
  if (c.comparison === undefined && c.recheck === undefined) return null;
  return (
    <ConfigDialog
      title={changesOnly ? "Consumer Configuration Changes" : "Confirm Consumer Update"}
      text={changesOnly ? "Changes to be applied:" : "Review the changes:"}
      sideBySide
      left={c.comparison?.left}
      right={c.comparison?.right}
      notices={
        <>
          <ConfirmAgainNotice recheck={c.recheck} what="consumer" />
          {c.comparison && <EditConflicts conflicts={c.comparison.conflicts} labels={CONSUMER_FIELD_LABELS} />}
        </>
      }
      footer={
        changesOnly ? (
          <Button onClick={onClose}>Close</Button>
        ) : (
          <>
            <Button onClick={onClose}>Cancel</Button>
            <Button variant="primary" disabled={saving || !c.ready || c.checking} onClick={c.confirm}>
              {saving ? "Updating..." : "Update Consumer"}
            </Button>
          </>
        )
      }
      onClose={onClose}
    />
  );
}

function ConsumerForm({ mode, stream, initial, original }: { mode: Mode; stream: string; initial: ConsumerFormValues; original?: Config }) {
  const ctx = useTabContext();
  const edit = useWorkspaceEdit();
  const m = useConsumerMutations(ctx.connectionID, stream);
  // Refusals stay as the last submit found them, until the next one; the focus
  // goes to the first refused field in the form's order.
  const { form, start, keep } = useTabForm<ConsumerFormValues>({
    start: initial,
    restore: (saved) => ({ ...initial, ...(saved as Partial<ConsumerFormValues>) }),
    resolver: consumerResolver(stream),
    reValidateMode: "onSubmit",
    shouldFocusError: false,
  });
  const [consumerType, deliverPolicy, alignReplicas] = useWatch({ control: form.control, name: ["consumer_type", "deliver_policy", "align_with_stream_replicas"] });
  // The creation's confirmation shows the dry run's configuration; an update's
  // builds its own comparison from the form's values as submitted.
  const [creation, setCreation] = useState<{ config: unknown }>();
  const [update, setUpdate] = useState<{ edited: ConsumerFormValues; changesOnly: boolean }>();
  const [createAnother, setCreateAnother] = useState(false);
  const [failure, setFailure] = useState<string>();
  // Each submit the rules refuse moves the focus to the first field they name,
  // once the refusal shows (its count and errors arrive together).
  const { submitCount } = form.formState;
  const formRef = useRef<HTMLFormElement>(null);
  useEffect(() => {
    if (submitCount > 0) formRef.current?.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
  }, [submitCount]);
  // A pull consumer has no delivery subject or group.
  const pickType = (type: string) => {
    if (type !== "pull") return;
    form.setValue("deliver_subject", "");
    form.setValue("deliver_group", "");
  };
  const close = () => {
    keep(undefined);
    edit(closeTab(ctx.slotId, ctx.tabId));
  };
  const config = () => consumerWireConfig(form.getValues());
  const consumerName = () => String(original?.name ?? form.getValues("name"));

  const saving = m.create.isPending || m.update.isPending;
  const save = (sent?: Config) => {
    const body = { config: sent ?? config() };
    const done = (text: string) => () => {
      toast.success(text);
      if (mode !== "edit" && createAnother) {
        setCreation(undefined);
        form.setValue("name", "");
        form.setValue("durable_name", "");
        return;
      }
      close();
    };
    const failed = (e: Error) => {
      setCreation(undefined);
      setUpdate(undefined);
      setFailure(`Error: ${errorMessage(e, "There was an error saving the consumer")}`);
    };
    setFailure(undefined);
    const request =
      mode === "edit"
        ? m.update.mutateAsync({ consumer: consumerName(), body }, { onSuccess: done("Consumer updated"), onError: failed })
        : m.create.mutateAsync(body, { onSuccess: done("Consumer created"), onError: failed });
    return request.catch(() => undefined);
  };
  const showChanges = () => form.handleSubmit((values) => setUpdate({ edited: values, changesOnly: true }))();
  // The submit button and Enter share one submit at a time.
  const [submitting, once] = useSingleFlight();
  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    once(() =>
      form.handleSubmit((values) => {
        if (mode === "duplicate") return save();
        if (mode === "edit") return setUpdate({ edited: values, changesOnly: false });
        return m.dryRunNew
          .mutateAsync({ config: config() })
          .catch(() => undefined)
          .then((r) => setCreation({ config: creationPreview(config(), (r as { config?: unknown } | undefined)?.config) }));
      })(),
    );
  };
  const pull = consumerType === "pull";
  // A name too long for the server's protocol line is refused while typing.
  const nameTooLong = (name: string) => consumerNameLengthError(stream, name);
  return (
    <FormProvider {...form}>
      <form ref={formRef} className="@container/fields flex flex-col gap-4 overflow-auto p-4" onSubmit={submit} noValidate>
        {failure && <FailureAlert>{failure}</FailureAlert>}
        <Section title="Basic Configuration" description="Consumer identity and basic settings">
          {/* A consumer keeps its name: editing starts at the description. */}
          <TextField
            name="name"
            label="Consumer Name *"
            placeholder="Enter consumer name"
            help="Unique name for this consumer"
            disabled={mode === "edit"}
            autoFocus={mode !== "edit"}
            checkWhileTyping={nameTooLong}
          />
          <TextField name="description" label="Description" help="Optional description for this consumer" autoFocus={mode === "edit"} />
          <SelectField name="consumer_type" label="Consumer Type" options={CONSUMER_TYPES} onPick={pickType} />
          <TextField name="durable_name" label="Durable Name" help="Durable name for persistent consumers" checkWhileTyping={nameTooLong} />
        </Section>
        <Section title="Delivery Configuration" description="How messages are delivered to the consumer">
          <SelectField name="deliver_policy" label="Deliver Policy" options={DELIVER_POLICIES} />
          <SelectField name="ack_policy" label="Acknowledgment Policy" options={ACK_POLICIES} />
          {deliverPolicy === "by_start_time" && (
            <>
              {/* Any day is allowed: starting from earlier messages is the usual case. */}
              <TextField name="start_time_date" label="Start Time - Date" type="date" />
              <TextField name="start_time_time" label="Start Time" type="time" />
            </>
          )}
          {deliverPolicy === "by_start_sequence" && <TextField name="opt_start_seq" label="Start Sequence" placeholder="1" />}
          <TextField name="filter_subject" label="Filter Subject" help="Single subject filter" />
          <TagField name="filter_subjects" label="Filter Subjects" placeholder="Add subject filter" entryName="subject" noSpaces />
          {!pull && (
            <>
              <TextField name="deliver_subject" label="Deliver Subject *" help="Subject for push delivery" />
              <TextField name="deliver_group" label="Deliver Group" help="Queue group for load balancing push consumers" />
            </>
          )}
        </Section>
        <Section title="Acknowledgment Settings" description="Configuration for message acknowledgments">
          <TextField name="ack_wait" label="Ack Wait" help="Time to wait for acknowledgment (e.g., 30s, 1m)" />
          <TextField name="max_ack_pending" label="Max Ack Pending" />
          <TextField name="max_deliver" label="Max Deliver" help="Maximum delivery attempts (-1 for unlimited)" />
          <TextField name="backoff" label="Backoff Delays" help="Comma-separated durations for retry backoff (e.g., 1s, 5s, 10s)" />
        </Section>
        <Section title="Performance Settings" description="Settings that affect consumer performance">
          <SelectField name="replay_policy" label="Replay Policy" options={REPLAY_POLICIES} />
          <TextField name="rate_limit_bps" label="Rate Limit (bps)" />
          <TextField name="idle_heartbeat" label="Idle Heartbeat" />
          <TextField name="inactive_threshold" label="Inactive Threshold" help="Time before consumer is considered inactive" />
          <SwitchField name="flow_control" label="Flow Control" />
          <SwitchField name="headers_only" label="Headers Only" />
          <SwitchField name="mem_storage" label="Memory Storage" />
          <SwitchField name="direct" label="Direct Get" />
        </Section>
        {pull && (
          <Section title="Pull Consumer Settings" description="Settings specific to pull consumers">
            <TextField name="max_batch" label="Max Batch" />
            <TextField name="max_expires" label="Max Expires (ms)" help="Maximum wait time for batch (ms)" />
            <TextField name="max_bytes" label="Max Bytes" />
            <TextField name="max_waiting" label="Max Waiting" />
          </Section>
        )}
        <Section title="Advanced Settings" description="Optional advanced configuration">
          <TextField name="sample_freq" label="Sample Frequency" help="Sampling rate for metrics (e.g., 100 for 1%)" />
          <TextField
            name="paused_until"
            label="Paused Until"
            placeholder="RFC3339 format (e.g., 2023-10-27T10:00:00Z)"
            help="Pause consumer until this time (RFC3339 format)"
          />
          <SwitchField name="align_with_stream_replicas" label="Align with Stream Replicas" />
          {!alignReplicas && <TextField name="num_replicas" label="Number of Replicas *" />}
        </Section>
        <Section title="Metadata" description="Custom key-value metadata for the consumer">
          <KeyValueRowsField name="metadata" />
        </Section>
        <div className="flex items-center justify-end gap-2">
          {mode === "create" && <CreateAnotherSwitch checked={createAnother} onChange={setCreateAnother} />}
          {mode === "edit" && (
            <Button type="button" onClick={showChanges} disabled={update !== undefined}>
              Show Changes
            </Button>
          )}
          <Button type="button" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" variant="primary" disabled={saving || submitting || update !== undefined}>
            {saving ? "Saving..." : mode === "edit" ? "Save Changes" : "Create Consumer"}
          </Button>
        </div>
        {creation && (
          <ConfigDialog
            title="Confirm Consumer Creation"
            text="Review the consumer configuration:"
            right={creation.config}
            footer={
              <>
                <Button onClick={() => setCreation(undefined)}>Cancel</Button>
                <Button variant="primary" disabled={saving} onClick={() => save()}>
                  {saving ? "Creating..." : "Create Consumer"}
                </Button>
              </>
            }
            onClose={() => setCreation(undefined)}
          />
        )}
        {update && (
          <UpdateConfirmation
            stream={stream}
            consumer={consumerName()}
            start={start}
            edited={update.edited}
            original={original}
            changesOnly={update.changesOnly}
            saving={saving}
            onSend={save}
            onClose={() => setUpdate(undefined)}
          />
        )}
      </form>
    </FormProvider>
  );
}

// The consumer form of the tab's stream: create, edit or duplicate.
export default function ConsumerFormPage() {
  const ctx = useTabContext();
  const mode = ctx.activeChildRoute.route as Mode;
  const stream = (ctx.params.streamName as string | undefined) ?? "";
  const name = ctx.routeInstanceId;
  const loaded = useConsumer<ConsumerDTO>(ctx.connectionID, stream, name, {}, { enabled: mode !== "create" && !!name });
  if (!stream) return <Alert variant="destructive">Stream name is required for consumer operations.</Alert>;
  if (mode === "create") return <ConsumerForm mode={mode} stream={stream} initial={NEW_CONSUMER} />;
  if (!name) return <Alert variant="destructive">{`Consumer name is required for ${mode} mode.`}</Alert>;
  if (loaded.isLoading || showsCopyBeingRefreshed(loaded)) return <CenteredSpinner />;
  if (!loaded.data) return <Alert variant="destructive">{errorMessage(loaded.error, "Unknown error")}</Alert>;
  return <ConsumerForm mode={mode} stream={stream} initial={valuesFromConfig(loaded.data.config, mode === "duplicate")} original={loaded.data.config} />;
}

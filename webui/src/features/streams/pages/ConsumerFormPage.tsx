import { useCallback, useEffect, useRef, useState } from "react";
import { useWatch } from "react-hook-form";
import { toast } from "sonner";
import { errorMessage } from "@/api/apiClient";
import { stringifyJson } from "@/api/json";
import { useConsumer, useConsumerMutations } from "../consumers/api";
import { showsCopyBeingRefreshed } from "@/lib/freshData";
import { CodeEditor, DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog, DIALOG_EDITOR_CLASS } from "@/components/Dialog";
import { FailureAlert } from "@/components/FailureAlert";
import { Alert, Button, CenteredSpinner, Input, useSingleFlight } from "@/components/ui";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { useTabForm } from "@/workspace/useTabForm";
import {
  consumerNameLengthErrors,
  consumerWireConfig,
  creationPreview,
  NEW_CONSUMER,
  validateConsumer,
  valuesFromConfig,
  type ConsumerFormValues,
  type FormErrors,
  type MetadataRow,
} from "../consumers/formModel";
import { FilterSubjectsField } from "../consumers/FilterSubjectsField";
import type { ConsumerDTO } from "../consumers/types";

type Mode = "create" | "edit" | "duplicate";
type Set = <K extends keyof ConsumerFormValues>(key: K, value: ConsumerFormValues[K]) => void;

function TextInput({ label, field, v, set, errors, help, type = "text", placeholder, disabled, autoFocus }: {
  label: string;
  field: keyof ConsumerFormValues;
  v: ConsumerFormValues;
  set: Set;
  errors: FormErrors;
  help?: string;
  type?: string;
  placeholder?: string;
  disabled?: boolean;
  autoFocus?: boolean;
}) {
  const id = `consumer-${field}`;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <Input
        id={id}
        type={type}
        placeholder={placeholder}
        disabled={disabled}
        autoFocus={autoFocus}
        aria-invalid={!!errors[field]}
        value={v[field] as string}
        onChange={(e) => set(field, e.target.value as never)}
      />
      {help && <span className="text-xs text-muted">{help}</span>}
      {errors[field] && (
        <span role="alert" className="text-xs text-danger">
          {errors[field]}
        </span>
      )}
    </div>
  );
}

function Select({ label, field, v, set, options }: { label: string; field: keyof ConsumerFormValues; v: ConsumerFormValues; set: Set; options: [string, string][] }) {
  return (
    <label className="flex flex-col gap-1 text-sm font-medium">
      {label}
      <select className="rounded-md border border-border bg-panel px-2 py-1.5 font-normal" value={v[field] as string} onChange={(e) => set(field, e.target.value as never)}>
        {options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function Section({ title, description, children }: { title: string; description: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-lg border border-border p-4">
      <div>
        <h3 className="font-semibold">{title}</h3>
        <p className="text-xs text-muted">{description}</p>
      </div>
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">{children}</div>
    </section>
  );
}

function Check({ label, field, v, set }: { label: string; field: keyof ConsumerFormValues; v: ConsumerFormValues; set: Set }) {
  return (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" role="switch" checked={v[field] as boolean} onChange={(e) => set(field, e.target.checked as never)} />
      {label}
    </label>
  );
}

function MetadataRows({ v, set, error }: { v: ConsumerFormValues; set: Set; error?: string }) {
  const rows = v.metadata;
  const change = (i: number, patch: Partial<MetadataRow>) => set("metadata", rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  return (
    <div className="flex flex-col gap-2 md:col-span-2">
      {rows.map((r, i) => (
        <div key={i} className="flex items-center gap-2">
          <Input aria-label={`Metadata key ${i + 1}`} placeholder="Key" value={r.key} aria-invalid={!!error && !r.key.trim()} onChange={(e) => change(i, { key: e.target.value })} />
          <Input aria-label={`Metadata value ${i + 1}`} placeholder="Value" value={r.value} onChange={(e) => change(i, { value: e.target.value })} />
          <Button type="button" size="sm" variant="ghost" onClick={() => set("metadata", rows.filter((_, j) => j !== i))}>
            Remove
          </Button>
        </div>
      ))}
      {error && (
        <span role="alert" className="text-xs text-danger">
          {error}
        </span>
      )}
      <Button type="button" size="sm" className="self-start" onClick={() => set("metadata", [...rows, { key: "", value: "" }])}>
        Add Metadata
      </Button>
    </div>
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

function ConsumerForm({ mode, stream, initial, original }: { mode: Mode; stream: string; initial: ConsumerFormValues; original?: Record<string, unknown> }) {
  const ctx = useTabContext();
  const edit = useWorkspaceEdit();
  const m = useConsumerMutations(ctx.connectionID, stream);
  const { form, keep } = useTabForm<ConsumerFormValues>({ defaultValues: initial });
  const v = useWatch({ control: form.control }) as ConsumerFormValues;
  const [errors, setErrors] = useState<FormErrors>({});
  const [confirm, setConfirm] = useState<{ left?: unknown; right: unknown; changesOnly?: boolean }>();
  const [createAnother, setCreateAnother] = useState(false);
  const [failure, setFailure] = useState<string>();
  // Each refused validation moves the focus to the first field it names.
  const [refusals, setRefusals] = useState(0);
  const formRef = useRef<HTMLFormElement>(null);
  useEffect(() => {
    if (refusals > 0) formRef.current?.querySelector<HTMLElement>('[aria-invalid="true"]')?.focus();
  }, [refusals]);
  const setFilterSubjects = useCallback((t: string) => form.setValue("filter_subjects", t), [form]);
  const set: Set = (key, value) => {
    form.setValue(key, value as never);
    if (key === "consumer_type" && value === "pull") {
      form.setValue("deliver_subject", "");
      form.setValue("deliver_group", "");
    }
  };
  const close = () => {
    keep(undefined);
    edit(closeTab(ctx.slotId, ctx.tabId));
  };
  const config = () => consumerWireConfig(form.getValues());

  const saving = m.create.isPending || m.update.isPending;
  const save = () => {
    const body = { config: config() };
    const done = (text: string) => () => {
      toast.success(text);
      if (mode !== "edit" && createAnother) {
        setConfirm(undefined);
        set("name", "");
        set("durable_name", "");
        return;
      }
      close();
    };
    const failed = (e: Error) => {
      setConfirm(undefined);
      setFailure(`Error: ${errorMessage(e, "There was an error saving the consumer")}`);
    };
    setFailure(undefined);
    const request =
      mode === "edit"
        ? m.update.mutateAsync({ consumer: String(original?.name ?? v.name), body }, { onSuccess: done("Consumer updated"), onError: failed })
        : m.create.mutateAsync(body, { onSuccess: done("Consumer created"), onError: failed });
    return request.catch(() => undefined);
  };
  const validate = () => {
    const found = validateConsumer(form.getValues(), stream);
    setErrors(found);
    const ok = Object.keys(found).length === 0;
    if (!ok) setRefusals((n) => n + 1);
    return ok;
  };
  const dryRunChanges = (changesOnly: boolean) =>
    m.dryRunExisting
      .mutateAsync({ consumer: String(original?.name ?? v.name), body: { config: config() } })
      .catch(() => undefined)
      .then((r) => {
        const d = r as { original_config?: unknown; merged_config?: unknown } | undefined;
        setConfirm({ left: d?.original_config ?? original, right: d?.merged_config ?? config(), changesOnly });
      });
  const showChanges = () => (validate() ? dryRunChanges(true) : undefined);
  // The submit button and Enter share one submit at a time.
  const [submitting, once] = useSingleFlight();
  const submit = (e: React.FormEvent) => {
    e.preventDefault();
    once(() => {
      if (!validate()) return;
      if (mode === "duplicate") return save();
      if (mode === "edit") return dryRunChanges(false);
      return m.dryRunNew
        .mutateAsync({ config: config() })
        .catch(() => undefined)
        .then((r) => setConfirm({ right: creationPreview(config(), (r as { config?: unknown } | undefined)?.config) }));
    });
  };
  const pull = v.consumer_type === "pull";
  // A name too long for the server's protocol line is refused while typing.
  const nameErrors = { ...errors, ...consumerNameLengthErrors(stream, v) };
  return (
    <form ref={formRef} className="flex flex-col gap-4 overflow-auto p-4" onSubmit={submit} noValidate>
      {failure && <FailureAlert>{failure}</FailureAlert>}
      <Section title="Basic Configuration" description="Consumer identity and basic settings">
        {/* A consumer keeps its name: editing starts at the description. */}
        <TextInput
          label="Consumer Name *"
          field="name"
          v={v}
          set={set}
          errors={nameErrors}
          placeholder="Enter consumer name"
          help="Unique name for this consumer"
          disabled={mode === "edit"}
          autoFocus={mode !== "edit"}
        />
        <TextInput label="Description" field="description" v={v} set={set} errors={errors} help="Optional description for this consumer" autoFocus={mode === "edit"} />
        <Select label="Consumer Type" field="consumer_type" v={v} set={set} options={[["pull", "Pull Consumer"], ["push", "Push Consumer"]]} />
        <TextInput label="Durable Name" field="durable_name" v={v} set={set} errors={nameErrors} help="Durable name for persistent consumers" />
      </Section>
      <Section title="Delivery Configuration" description="How messages are delivered to the consumer">
        <Select
          label="Deliver Policy"
          field="deliver_policy"
          v={v}
          set={set}
          options={[["all", "All Messages"], ["last", "Last Message"], ["new", "New Messages Only"], ["by_start_sequence", "By Start Sequence"], ["by_start_time", "By Start Time"], ["last_per_subject", "Last Per Subject"]]}
        />
        <Select label="Acknowledgment Policy" field="ack_policy" v={v} set={set} options={[["explicit", "Explicit"], ["all", "All"], ["none", "None"]]} />
        {v.deliver_policy === "by_start_time" && (
          <>
            {/* Any day is allowed: starting from earlier messages is the usual case. */}
            <TextInput label="Start Time - Date" field="start_time_date" type="date" v={v} set={set} errors={errors} />
            <TextInput label="Start Time" field="start_time_time" type="time" v={v} set={set} errors={errors} />
          </>
        )}
        {v.deliver_policy === "by_start_sequence" && <TextInput label="Start Sequence" field="opt_start_seq" v={v} set={set} errors={errors} placeholder="1" />}
        <TextInput label="Filter Subject" field="filter_subject" v={v} set={set} errors={errors} help="Single subject filter" />
        <FilterSubjectsField value={v.filter_subjects} onChange={setFilterSubjects} />
        {!pull && (
          <>
            <TextInput label="Deliver Subject *" field="deliver_subject" v={v} set={set} errors={errors} help="Subject for push delivery" />
            <TextInput label="Deliver Group" field="deliver_group" v={v} set={set} errors={errors} help="Queue group for load balancing push consumers" />
          </>
        )}
      </Section>
      <Section title="Acknowledgment Settings" description="Configuration for message acknowledgments">
        <TextInput label="Ack Wait" field="ack_wait" v={v} set={set} errors={errors} help="Time to wait for acknowledgment (e.g., 30s, 1m)" />
        <TextInput label="Max Ack Pending" field="max_ack_pending" v={v} set={set} errors={errors} />
        <TextInput label="Max Deliver" field="max_deliver" v={v} set={set} errors={errors} help="Maximum delivery attempts (-1 for unlimited)" />
        <TextInput label="Backoff Delays" field="backoff" v={v} set={set} errors={errors} help="Comma-separated durations for retry backoff (e.g., 1s, 5s, 10s)" />
      </Section>
      <Section title="Performance Settings" description="Settings that affect consumer performance">
        <Select label="Replay Policy" field="replay_policy" v={v} set={set} options={[["instant", "Instant"], ["original", "Original Timing"]]} />
        <TextInput label="Rate Limit (bps)" field="rate_limit_bps" v={v} set={set} errors={errors} />
        <TextInput label="Idle Heartbeat" field="idle_heartbeat" v={v} set={set} errors={errors} />
        <TextInput label="Inactive Threshold" field="inactive_threshold" v={v} set={set} errors={errors} help="Time before consumer is considered inactive" />
        <Check label="Flow Control" field="flow_control" v={v} set={set} />
        <Check label="Headers Only" field="headers_only" v={v} set={set} />
        <Check label="Memory Storage" field="mem_storage" v={v} set={set} />
        <Check label="Direct Get" field="direct" v={v} set={set} />
      </Section>
      {pull && (
        <Section title="Pull Consumer Settings" description="Settings specific to pull consumers">
          <TextInput label="Max Batch" field="max_batch" v={v} set={set} errors={errors} />
          <TextInput label="Max Expires (ms)" field="max_expires" v={v} set={set} errors={errors} help="Maximum wait time for batch (ms)" />
          <TextInput label="Max Bytes" field="max_bytes" v={v} set={set} errors={errors} />
          <TextInput label="Max Waiting" field="max_waiting" v={v} set={set} errors={errors} />
        </Section>
      )}
      <Section title="Advanced Settings" description="Optional advanced configuration">
        <TextInput label="Sample Frequency" field="sample_freq" v={v} set={set} errors={errors} help="Sampling rate for metrics (e.g., 100 for 1%)" />
        <TextInput
          label="Paused Until"
          field="paused_until"
          v={v}
          set={set}
          errors={errors}
          placeholder="RFC3339 format (e.g., 2023-10-27T10:00:00Z)"
          help="Pause consumer until this time (RFC3339 format)"
        />
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={v.align_with_stream_replicas} onChange={(e) => set("align_with_stream_replicas", e.target.checked)} />
          Align with Stream Replicas
        </label>
        {!v.align_with_stream_replicas && <TextInput label="Number of Replicas *" field="num_replicas" v={v} set={set} errors={errors} />}
      </Section>
      <Section title="Metadata" description="Custom key-value metadata for the consumer">
        <MetadataRows v={v} set={set} error={errors.metadata} />
      </Section>
      <div className="flex items-center justify-end gap-2">
        {mode === "create" && (
          <label className="mr-auto flex items-center gap-2 text-sm">
            <input type="checkbox" role="switch" checked={createAnother} onChange={(e) => setCreateAnother(e.target.checked)} />
            Create another
          </label>
        )}
        {mode === "edit" && (
          <Button type="button" onClick={showChanges} disabled={m.dryRunExisting.isPending}>
            Show Changes
          </Button>
        )}
        <Button type="button" onClick={close}>
          Cancel
        </Button>
        <Button type="submit" variant="primary" disabled={saving || submitting}>
          {saving ? "Saving..." : mode === "edit" ? "Save Changes" : "Create Consumer"}
        </Button>
      </div>
      {confirm && (
        <Dialog
          open
          onOpenChange={(o) => !o && setConfirm(undefined)}
          title={confirm.changesOnly ? "Consumer Configuration Changes" : mode === "edit" ? "Confirm Consumer Update" : "Confirm Consumer Creation"}
          className={confirm.left !== undefined ? "w-[72rem]" : "w-[48rem]"}
          footer={
            confirm.changesOnly ? (
              <Button onClick={() => setConfirm(undefined)}>Close</Button>
            ) : (
            <>
              <Button onClick={() => setConfirm(undefined)}>Cancel</Button>
              <Button variant="primary" disabled={saving} onClick={save}>
                {mode === "edit" ? (saving ? "Updating..." : "Update Consumer") : saving ? "Creating..." : "Create Consumer"}
              </Button>
            </>
            )
          }
        >
          <p className="text-sm">{confirm.changesOnly ? "Changes to be applied:" : mode === "edit" ? "Review the changes:" : "Review the consumer configuration:"}</p>
          <ConfigComparison left={confirm.left} right={confirm.right} />
        </Dialog>
      )}
    </form>
  );
}

// The consumer form of the tab's stream: create, edit or duplicate.
export default function ConsumerFormPage() {
  const ctx = useTabContext();
  const mode = ctx.activeChildRoute.route as Mode;
  const stream = (ctx.params.streamName as string | undefined) ?? "";
  const name = ctx.routeInstanceId;
  const loaded = useConsumer<ConsumerDTO>(ctx.connectionID, stream, name, {}, { enabled: mode !== "create" && !!name });
  // What was typed before the tab was last hidden.
  const saved = ctx.activeChildRoute.params?.formData as Partial<ConsumerFormValues> | undefined;
  if (!stream) return <Alert variant="destructive">Stream name is required for consumer operations.</Alert>;
  if (mode === "create") return <ConsumerForm mode={mode} stream={stream} initial={{ ...NEW_CONSUMER, ...saved }} />;
  if (!name) return <Alert variant="destructive">{`Consumer name is required for ${mode} mode.`}</Alert>;
  if (loaded.isLoading || showsCopyBeingRefreshed(loaded)) return <CenteredSpinner />;
  if (!loaded.data) return <Alert variant="destructive">{errorMessage(loaded.error, "Unknown error")}</Alert>;
  return <ConsumerForm mode={mode} stream={stream} initial={{ ...valuesFromConfig(loaded.data.config, mode === "duplicate"), ...saved }} original={loaded.data.config} />;
}

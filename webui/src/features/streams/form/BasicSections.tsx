// The form's name and subjects, the mirror's settings and the source streams.
import { useFieldArray, useFormContext, useWatch } from "react-hook-form";
import { FieldErrorMessage, FormSectionHeader, KeyValueRowsField, TagField, TextField, useFieldError } from "@/components/form";
import { IconPlus, IconX } from "@/components/icons";
import { Button } from "@/components/ui";
import { formatDateTime } from "@/lib/notation/dateTime";
import { StartTimeFields, StreamPicker, ToggleRow, WholeNumberField } from "./fields";
import type { SourceValues, StreamFormMode, StreamFormValues } from "./formModel";
import { streamNameLengthError, UINT64_RANGE } from "./validation";

export interface SectionProps {
  mode: StreamFormMode;
  connectionID: string;
}

export function BasicSection({ mode }: SectionProps) {
  const { setValue } = useFormContext<StreamFormValues>();
  const type = useWatch<StreamFormValues, "stream_type">({ name: "stream_type" });
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader title="Basic Configuration" first />
      <TextField
        name="name"
        label="Name"
        placeholder="my-stream"
        disabled={mode === "edit"}
        help="A unique name for the stream within the JetStream domain."
        checkWhileTyping={streamNameLengthError}
      />
      <TextField name="description" label="Description" placeholder="Stream for order processing" help="An optional human-readable description of the stream." />
      <ToggleRow
        name="stream_type_mirror"
        checked={type === "mirror"}
        label="Mirror Stream"
        disabled={mode === "edit" || mode === "mirror"}
        help="Enable to create a read-only stream that mirrors another stream, replicating all its messages. Clients cannot directly publish to mirror streams."
        onToggle={(on) => {
          setValue("stream_type", on ? "mirror" : "standard");
          if (on) setValue("sources", []);
        }}
      />
      {type !== "mirror" && (
        <TagField
          name="subjects"
          label="Subjects"
          noSpaces
          entryName="subject"
          placeholder="orders.*"
          help="A list of subjects that this stream will capture messages from. Supports wildcards (e.g., 'orders.*', 'orders.>')."
        />
      )}
      <KeyValueRowsField name="metadata" label="Metadata" help="Custom key-value metadata for the stream. Useful for labeling, categorization, and adding additional context." />
    </section>
  );
}

export function MirrorSection({ mode, connectionID }: SectionProps) {
  const { setValue } = useFormContext<StreamFormValues>();
  const external = useWatch<StreamFormValues, "mirror.external">({ name: "mirror.external" });
  const locked = mode === "edit";
  const help = `Configure the source stream to mirror from. The mirror will replicate all messages from the source stream.${locked ? " Mirror configuration cannot be modified after stream creation." : ""}`;
  return (
    <section className="flex flex-col gap-3" data-testid="mirror-settings">
      <FormSectionHeader title="Mirror Settings" help={help} />
      <StreamPicker
        name="mirror.name"
        connectionID={connectionID}
        label="Source Stream"
        placeholder="source-stream"
        disabled={locked || mode === "mirror"}
        help="The name of the stream to mirror from."
      />
      <WholeNumberField name="mirror.opt_start_seq" label="Start Sequence" range={UINT64_RANGE} disabled={locked} help="Optional sequence number to start mirroring from. If not specified, starts from the beginning." />
      <StartTimeFields name="mirror.opt_start_time" label="Start Time" disabled={locked} help="Optional date and time to start mirroring from. Leave empty to start from the beginning." />
      <TextField name="mirror.filter_subject" label="Filter Subject" placeholder="orders.*" disabled={locked} help="Optional subject filter to only mirror specific subjects from the source stream." />
      <ToggleRow
        name="mirror_external_enabled"
        checked={!!external}
        label="External Stream"
        disabled={locked}
        help="Enable if the source stream is in a different NATS system."
        onToggle={(on) => setValue("mirror.external", on ? { api: "", deliver: "" } : undefined)}
      />
      {external && (
        <>
          <TextField name="mirror.external.api" label="External API Prefix" placeholder="$JS.API" disabled={locked} help="The API prefix for the external NATS system." />
          <TextField name="mirror.external.deliver" label="External Deliver Prefix" placeholder="$JS.EVENT" disabled={locked} help="The deliver prefix for the external NATS system." />
        </>
      )}
    </section>
  );
}

const SOURCES_HELP =
  "Configure source streams to aggregate messages from. Each source can have its own filtering and starting position. Make sure to add the sources during creation, as they cannot be edited afterwards.";

const EMPTY_SOURCE: SourceValues = { name: "", opt_start_seq: undefined, opt_start_time: "", filter_subject: "", subject_transforms: [], external: undefined };

export function SourcesSection({ mode, connectionID }: SectionProps) {
  const { control } = useFormContext<StreamFormValues>();
  const list = useFieldArray({ control, name: "sources" });
  const error = useFieldError("sources");
  const sources = useWatch<StreamFormValues, "sources">({ name: "sources" });
  return (
    <section className="flex flex-col gap-3" data-testid="source-streams">
      <FormSectionHeader title="Source Streams" help={SOURCES_HELP} />
      {mode === "edit" ? (
        sources.length === 0 ? (
          <p className="text-sm text-muted">No source streams configured</p>
        ) : (
          sources.map((s, i) => <ReadOnlySource key={i} source={s} />)
        )
      ) : (
        <>
          {list.fields.map((f, i) => (
            <SourceCard key={f.id} index={i} connectionID={connectionID} onRemove={() => list.remove(i)} />
          ))}
          <div>
            <Button size="sm" onClick={() => list.append(structuredClone(EMPTY_SOURCE))}>
              <IconPlus /> Add Source
            </Button>
          </div>
        </>
      )}
      <FieldErrorMessage error={error} />
    </section>
  );
}

function SourceCard({ index, connectionID, onRemove }: { index: number; connectionID: string; onRemove: () => void }) {
  const { control, setValue } = useFormContext<StreamFormValues>();
  const at = `sources.${index}` as const;
  const transforms = useFieldArray({ control, name: `${at}.subject_transforms` });
  const filter = useWatch<StreamFormValues, `sources.${number}.filter_subject`>({ name: `${at}.filter_subject` });
  const external = useWatch<StreamFormValues, `sources.${number}.external`>({ name: `${at}.external` });
  const filtered = (filter ?? "").trim() !== "";
  return (
    <div className="flex flex-col gap-3 rounded-lg border border-border p-3" data-testid="source-card">
      <div className="flex items-center justify-between">
        <span className="text-sm font-semibold">Source {index + 1}</span>
        <Button size="sm" variant="ghost" onClick={onRemove}>
          <IconX /> Remove
        </Button>
      </div>
      <StreamPicker name={`${at}.name`} connectionID={connectionID} label="Stream Name" placeholder="source-stream" />
      <TextField
        name={`${at}.filter_subject`}
        label="Filter Subject"
        placeholder="source-stream.*"
        help="Optional filter subject to replicate only messages matching this subject pattern. Supports wildcards (e.g., orders.*, user.>). Cannot be used with Subject Transforms."
      />
      <WholeNumberField
        name={`${at}.opt_start_seq`}
        label="Start Sequence"
        range={UINT64_RANGE}
        placeholder="1"
        help="Optional sequence number of the origin stream to start sourcing from. Messages at or after this sequence will be included."
      />
      <StartTimeFields
        name={`${at}.opt_start_time`}
        label="Start Time"
        help="Optional message start time to start sourcing from. Messages with timestamps equal to or greater than this time will be included."
      />
      <ToggleRow
        name={`sources-external-${index}`}
        checked={!!external}
        label="External Stream"
        help="Enable if this source stream is located on a different NATS server or domain"
        onToggle={(on) => setValue(`${at}.external`, on ? { api: "", deliver: "" } : undefined)}
      />
      {external && (
        <>
          <TextField name={`${at}.external.api`} label="API Prefix" placeholder="$JS.API" help="The JetStream API prefix for the external server" />
          <TextField name={`${at}.external.deliver`} label="Deliver Prefix" placeholder="$JS.INBOX" help="The deliver prefix for receiving messages from the external server" />
        </>
      )}
      <div className="flex flex-col gap-2">
        <span className="text-sm font-medium">Subject Transforms</span>
        {transforms.fields.map((t, j) => (
          <div key={t.id} className="grid grid-cols-[1fr_1fr_auto] items-start gap-2">
            <TextField name={`${at}.subject_transforms.${j}.src`} placeholder="source.pattern.*" />
            <TextField name={`${at}.subject_transforms.${j}.dest`} placeholder="dest.pattern.{{1}}" />
            <Button size="icon" variant="ghost" aria-label="Remove transform" onClick={() => transforms.remove(j)}>
              <IconX />
            </Button>
          </div>
        ))}
        <div className="flex items-center gap-2">
          <Button size="sm" disabled={filtered} onClick={() => transforms.append({ src: "", dest: "" })}>
            <IconPlus /> Add Transform
          </Button>
          {filtered && <span className="text-xs text-muted">Subject transforms are disabled when filter subject is set</span>}
        </div>
      </div>
    </div>
  );
}

function ReadOnlySource({ source }: { source: SourceValues }) {
  const rows: [string, string][] = [
    ["Stream Name", source.name],
    ["Filter Subject", source.filter_subject],
    ["Start Sequence", source.opt_start_seq ? String(source.opt_start_seq) : ""],
    ["Start Time", source.opt_start_time ? formatDateTime(source.opt_start_time) : ""],
    ...(source.external
      ? ([
          ["API Prefix", source.external.api],
          ["Deliver Prefix", source.external.deliver],
        ] as [string, string][])
      : []),
  ];
  return (
    <div className="flex flex-col gap-1 rounded-lg border border-border p-3 text-sm" data-testid="source-card">
      {rows.map(([label, value]) => (
        <div key={label} className="flex gap-2">
          <span className="w-36 text-muted">{label}</span>
          <span className="font-mono">{value || "---"}</span>
        </div>
      ))}
      <div className="flex gap-2">
        <span className="w-36 text-muted">Subject Transforms</span>
        <div className="flex flex-col font-mono">
          {source.subject_transforms.length === 0 ? "---" : source.subject_transforms.map((t, i) => <span key={i}>{`${t.src} → ${t.dest}`}</span>)}
        </div>
      </div>
    </div>
  );
}

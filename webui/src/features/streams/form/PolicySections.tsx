// Retention, infrastructure, message processing and the stream's limits.
import { useFormContext, useWatch } from "react-hook-form";
import { ByteSizeField, fieldId, FormSectionHeader, RadioGroupField, SelectField, TextField } from "@/components/form";
import { ClusterField, ServerTagField } from "@/features/servers";
import { Alert } from "@/components/ui";
import { UNLIMITED_DURATION } from "@/lib/notation/duration";
import type { SectionProps } from "./BasicSections";
import { LimitRow, SwitchRow, WholeNumberField } from "./fields";
import { DEFAULT_STREAM_VALUES, type StreamFormValues } from "./formModel";
import { UINT64_RANGE } from "./validation";

const RETENTION_HELP = (
  <div className="flex flex-col gap-1">
    <p>
      <b>Limits:</b> Messages deleted when stream limits are reached (MaxMsgs, MaxBytes, or MaxAge). Deletion behavior controlled by discard policy.
    </p>
    <p>
      <b>Interest:</b> Messages retained only while consumers need them. Deleted after all consumers acknowledge. Messages published with no consumers are immediately
      deleted.
    </p>
    <p>
      <b>Work Queue:</b> Each message is consumed exactly once. Deleted immediately after acknowledgment. Consumers must have non-overlapping subject filters.
    </p>
  </div>
);

export function RetentionSection({ mode }: SectionProps) {
  const [type, retention, discard] = useWatch<StreamFormValues, ["stream_type", "retention", "discard"]>({ name: ["stream_type", "retention", "discard"] });
  const { setValue, trigger } = useFormContext<StreamFormValues>();
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader title="Message Retention" help="Configure how messages are kept and when they are automatically deleted from the stream." />
      <SelectField
        name="retention"
        label="Retention Policy"
        disabled={mode === "edit"}
        help={RETENTION_HELP}
        options={[
          ["limits", "Limits"],
          ["interest", "Interest"],
          ["workqueue", "Work Queue"],
        ]}
      />
      {type !== "standard" && retention === "interest" && (
        <Alert variant="warning" title="Unsupported Configuration:">
          Interest-based retention with source/mirror streams is not officially supported by NATS. This configuration may have undefined behavior and could change in
          future NATS versions. Proceed with caution and test thoroughly in your environment.
        </Alert>
      )}
      <RadioGroupField
        name="discard"
        label="Discard Policy"
        help="The discard behavior when stream limits are reached."
        options={[
          { value: "old", label: "Old", help: "Delete the oldest messages in order to maintain the limit. (Default)" },
          { value: "new", label: "New", help: "Reject new messages from being appended if it would exceed one of the limits." },
        ]}
      />
      <SwitchRow
        name="discard_new_per_subject"
        label="Discard New Per Subject"
        disabled={discard !== "new"}
        help="An extension to the 'New' discard policy that applies the policy on a per-subject basis within the stream instead of stream-wide."
        onToggle={(on) => {
          if (on) {
            setValue("max_msgs_per_subject_enabled", true);
            setValue("max_msgs_per_subject", undefined);
          } else void trigger("max_msgs_per_subject");
        }}
      />
    </section>
  );
}

export function InfrastructureSection({ mode }: SectionProps) {
  const storage = useWatch<StreamFormValues, "storage">({ name: "storage" });
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader title="Infrastructure" help="Configure deployment and resource allocation for the stream." />
      <WholeNumberField
        name="num_replicas"
        label="Desired Replicas"
        stepButtons={{ min: 1, max: 5 }}
        selectOnFocus
        help="How many replicas to keep for each message in a clustered JetStream setup. Replicas provide data redundancy and fault tolerance. As NATS is quorum-based, at least 3 replicas are required for higher durability."
      />
      <RadioGroupField
        name="storage"
        label="Storage"
        disabled={mode === "edit"}
        help="The storage backend for stream data."
        options={[
          { value: "file", label: "File", help: "Uses file-based storage for stream data (default)." },
          { value: "memory", label: "Memory", help: "Uses memory-based storage for stream data." },
        ]}
      />
      {storage === "file" && (
        <>
          <SelectField
            name="compression"
            label="Compression"
            help="Compression algorithm for messages stored in the stream. S2 compression can significantly reduce storage requirements."
            options={[
              ["none", "None"],
              ["s2", "S2 Compression"],
            ]}
          />
          <SelectField
            name="persist_mode"
            label="Persist Mode"
            disabled={mode === "edit"}
            help="Controls how data is persisted to disk. 'Default' provides consistent writes with durability guarantees. 'Async' specifies writes to the stream will be flushed asynchronously. The publish acknowledgement may be sent before the persisting completes. This means writes could be lost if they weren't flushed prior to a hard kill of the server."
            options={[
              ["default", "Default"],
              ["async", "Async"],
            ]}
          />
        </>
      )}
      <ClusterField
        name="placement.cluster"
        label="Cluster Placement"
        placeholder="us-west-1"
        help="Specify which cluster to place the stream in. This is a required constraint - the stream will only be placed on the specified cluster."
      />
      <ServerTagField
        name="placement.tags"
        label="Tags"
        noSpaces
        entryName="tag"
        placeholder="region:us-east"
        help="Place the stream on servers that have matching tags. Tags typically describe geography, hosting provider, or sizing tiers (e.g., 'region:us-east', 'tier:ssd')."
      />
    </section>
  );
}

const TTL_HELP_POINTS = "Publishers can set the \"Nats-Msg-TTL\" header with a duration value (for example 10s or 5m) to expire individual messages.";

function ttlHelp(locked: boolean) {
  return locked
    ? `Once enabled, this feature cannot be disabled. ${TTL_HELP_POINTS}`
    : `Enables per-message TTL (time-to-live) functionality. ${TTL_HELP_POINTS} Note: Once enabled, this cannot be disabled.`;
}

const DUPLICATE_WINDOW_HELP =
  "The time window for duplicate message detection. Messages with the same message ID within this window will be ignored. If left empty, NATS will use 2 minutes as the default. Must be at least 100ms when specified.";
const DUPLICATE_WINDOW_MIRROR_HELP = "Disabled for mirror streams. Duplicate detection should be configured on the source stream to avoid replication delays.";

export function ProcessingSection({ mode, ttlLocked }: SectionProps & { ttlLocked: boolean }) {
  const type = useWatch<StreamFormValues, "stream_type">({ name: "stream_type" });
  const mirror = type === "mirror";
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader title="Message Processing" help="Configure message handling and sequencing behavior." />
      <WholeNumberField name="first_sequence" label="First Sequence" range={UINT64_RANGE} disabled={mode === "edit"} help="If specified, the stream will be created with its initial sequence set to this value." />
      <TextField name="duplicate_window" label="Duplicate Window" placeholder="2m" disabled={mirror} help={mirror ? DUPLICATE_WINDOW_MIRROR_HELP : DUPLICATE_WINDOW_HELP} />
      <TextField
        name="subject_delete_marker_ttl"
        label="Subject Delete Marker TTL"
        placeholder="30m"
        help="Time to live for delete markers when subjects are deleted. Controls how long the system remembers deleted subjects."
      />
      <TextField
        name="subject_transform.src"
        label="Subject Transform Source"
        placeholder="input.*"
        help="Source subject pattern for subject transformation. Use wildcards to match multiple subjects (e.g., 'input.*')."
      />
      <TextField
        name="subject_transform.dest"
        label="Subject Transform Destination"
        placeholder="output.{{1}}"
        help="Destination subject pattern for subject transformation. Use {{wildcard}} to reference matched parts (e.g., 'output.{{1}}')."
      />
      <SwitchRow name="no_ack" label="No Acknowledgment" help="Disables acknowledging messages that are received by the stream." />
      <SwitchRow name="allow_msg_ttl" label="Allow Per-Message TTL" disabled={ttlLocked} help={ttlHelp(ttlLocked)} />
    </section>
  );
}

const DURATION_UNITS = (
  <>
    Uses the Go duration format (
    <a className="underline" href="https://pkg.go.dev/time#ParseDuration" target="_blank" rel="noreferrer">
      time.ParseDuration
    </a>
    ). Valid time units are "ns", "us" (or "µs"), "ms", "s", "m", "h".
  </>
);

type LimitKey = "max_age" | "max_bytes" | "max_msgs" | "max_msgs_per_subject" | "max_msg_size" | "max_consumers" | "consumer_limits.max_ack_pending";

// What a limit holds while its switch is off.
const NO_LIMIT: Record<LimitKey, unknown> = {
  max_age: UNLIMITED_DURATION,
  max_bytes: 0,
  max_msgs: -1,
  max_msgs_per_subject: -1,
  max_msg_size: 0,
  max_consumers: -1,
  "consumer_limits.max_ack_pending": DEFAULT_STREAM_VALUES.consumer_limits.max_ack_pending,
};
const CLEARED: Record<LimitKey, unknown> = {
  max_age: "",
  max_bytes: 0,
  max_msgs: undefined,
  max_msgs_per_subject: undefined,
  max_msg_size: 0,
  max_consumers: undefined,
  "consumer_limits.max_ack_pending": undefined,
};

export function LimitsSection({ mode }: SectionProps) {
  const { setValue } = useFormContext<StreamFormValues>();
  const perSubjectForced = useWatch<StreamFormValues, "discard_new_per_subject">({ name: "discard_new_per_subject" });
  const toggle = (key: LimitKey) => (on: boolean) => {
    setValue(key, (on ? CLEARED[key] : NO_LIMIT[key]) as never);
    if (on) requestAnimationFrame(() => document.getElementById(fieldId(key))?.focus());
  };
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader title="Stream Limits" help="Configure size and capacity constraints for the stream." />
      <LimitRow
        label="Max Message Age"
        switchName="max_age_enabled"
        onToggle={toggle("max_age")}
        help={<>When enabled, you can set a maximum age for messages in the stream. {DURATION_UNITS}</>}
      >
        <TextField name="max_age" placeholder="e.g. 24h, 30m" />
      </LimitRow>
      <LimitRow label="Max Bytes Limit" switchName="max_bytes_enabled" onToggle={toggle("max_bytes")}>
        <ByteSizeField allowEmpty name="max_bytes" placeholder="e.g. 1MB, 100KB, 1.5GiB" />
      </LimitRow>
      <LimitRow label="Max Messages Limit" switchName="max_msgs_enabled" onToggle={toggle("max_msgs")} help="When enabled, you can set a maximum number of messages in the stream.">
        <WholeNumberField name="max_msgs" placeholder="e.g. 10000" />
      </LimitRow>
      <LimitRow
        label="Max Messages Per Subject Limit"
        switchName="max_msgs_per_subject_enabled"
        switchDisabled={perSubjectForced}
        onToggle={toggle("max_msgs_per_subject")}
        help="When enabled, you can set a maximum number of messages per subject in the stream."
      >
        <WholeNumberField name="max_msgs_per_subject" placeholder="e.g. 1000" />
      </LimitRow>
      <LimitRow label="Max Message Size Limit" switchName="max_msg_size_enabled" onToggle={toggle("max_msg_size")}>
        <ByteSizeField allowEmpty name="max_msg_size" placeholder="e.g. 1KB, 10MB, 512B" />
      </LimitRow>
      <LimitRow
        label="Max Consumers Limit"
        switchName="max_consumers_enabled"
        disabled={mode === "edit"}
        onToggle={toggle("max_consumers")}
        help="When enabled, you can set a maximum number of consumers that can be created for this stream."
      >
        <WholeNumberField name="max_consumers" placeholder="e.g. 100" disabled={mode === "edit"} />
      </LimitRow>
      <TextField
        name="consumer_limits.inactive_threshold"
        label="Consumer Inactive Threshold"
        placeholder="1h"
        help={
          <>
            Maximum time consumers can remain inactive before automatic deletion. Consumers cannot exceed this limit. Leave empty to use NATS defaults (ephemeral: 5s,
            durable: no limit). {DURATION_UNITS}
          </>
        }
      />
      <LimitRow
        label="Max Ack Pending"
        switchName="max_ack_pending_enabled"
        onToggle={toggle("consumer_limits.max_ack_pending")}
        help="When enabled, you can set a maximum number of outstanding acknowledgments allowed for consumers on this stream."
      >
        <WholeNumberField name="consumer_limits.max_ack_pending" placeholder="e.g. 1000" />
      </LimitRow>
    </section>
  );
}

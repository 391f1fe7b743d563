// The stream's optional features and the republishing of its messages.
import { useEffect } from "react";
import { useFormContext, useWatch } from "react-hook-form";
import { FormSectionHeader, SwitchField, TextField } from "@/components/form";
import type { SectionProps } from "./BasicSections";
import { SwitchRow } from "./fields";
import { mirrorDirectPossible, type StreamFormValues } from "./formModel";
import { useStreams } from "../api";

export const MIRROR_DIRECT_REFUSED = "The source stream does not allow direct access, so the server makes its mirrors without Mirror Direct Access.";

// Whether the stream being made can be a mirror with direct gets: its origin,
// when it is one of this connection's streams, must allow them. An existing
// mirror's switch shows what the server has.
function useMirrorDirectPossible({ mode, connectionID }: SectionProps): boolean {
  const { setValue } = useFormContext<StreamFormValues>();
  const [type, origin, external] = useWatch<StreamFormValues, ["stream_type", "mirror.name", "mirror.external"]>({
    name: ["stream_type", "mirror.name", "mirror.external"],
  });
  const checked = type === "mirror" && !external && mode !== "edit";
  // The list the source picker offers: no request of its own.
  const streams = useStreams(connectionID, { limit: 15000 }, { refetchInterval: false, refetchOnWindowFocus: false, enabled: checked });
  const config = checked ? streams.data?.items?.find((s) => s.config.name === origin)?.config : undefined;
  const possible = mirrorDirectPossible(config as { allow_direct?: boolean } | undefined);
  useEffect(() => {
    if (!possible) setValue("mirror_direct", false);
  }, [possible, setValue]);
  return possible;
}

export function AdvancedSection(props: SectionProps) {
  const { mode } = props;
  const type = useWatch<StreamFormValues, "stream_type">({ name: "stream_type" });
  const directPossible = useMirrorDirectPossible(props);
  const locked = mode === "edit";
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader title="Advanced Features" />
      <SwitchRow
        name="allow_rollup_hdrs"
        label="Allow Rollup Headers"
        help="Allows published messages with a 'Nats-Rollup' header to purge prior messages. Use 'Nats-Rollup: all' to purge all messages or 'Nats-Rollup: sub' to purge messages for the subject."
      />
      <SwitchRow name="allow_direct" label="Allow Direct Access" help="Allows clients to directly get messages from the stream using the GetMsg API without creating a consumer." />
      <SwitchRow
        name="mirror_direct"
        label="Mirror Direct Access"
        disabled={type !== "mirror" || !directPossible}
        note={directPossible ? undefined : MIRROR_DIRECT_REFUSED}
        help="Allows direct access to messages in a mirror stream without creating a consumer."
      />
      <SwitchRow
        name="allow_msg_counter"
        label="Allow Message Counter"
        help="Enables distributed counter functionality for the stream. Messages with 'Nats-Incr' headers will be treated as counter operations. Requires Limits retention and Allow Direct Access."
      />
      <SwitchRow
        name="allow_msg_schedules"
        label="Allow Message Schedules"
        help="Enables delayed and recurring message publishing. Messages can be scheduled using 'Nats-Schedule' headers with cron-like syntax or @at timestamps."
      />
      <SwitchRow
        name="allow_atomic_publish"
        label="Allow Atomic Publish"
        help="Enables atomic batch publishing where messages are grouped into all-or-nothing transactions. Use 'Nats-Batch-*' headers to define batches."
      />
      <SwitchRow name="deny_delete" label="Deny Delete" disabled={locked} help="Restricts the ability to delete individual messages from the stream." />
      <SwitchRow
        name="deny_purge"
        label="Deny Purge"
        disabled={locked}
        help="Restricts the ability to purge messages from a stream via the API. Cannot be change once set to true"
      />
    </section>
  );
}

export function RepublishSection() {
  const enabled = useWatch<StreamFormValues, "republish_enabled">({ name: "republish_enabled" });
  return (
    <section className="flex flex-col gap-3">
      <FormSectionHeader
        title="Republish Configuration"
        help="Republish messages to Core NATS subjects. Messages can be lost if no active subscribers are listening. For reliable delivery, use Sourcing Streams instead."
      />
      <SwitchField
        name="republish_enabled"
        label="Enable Republish"
        help="Enables republishing as Core NATS messages (at-most-once delivery). Use for real-time monitoring and notifications where occasional message loss is acceptable. Avoid creating cross-stream republish loops."
      />
      {enabled && (
        <>
          <SwitchField
            name="republish.headers_only"
            label="Republish Headers Only"
            help="When enabled, only message headers are republished, not the message body. Useful for high-volume streams to reduce bandwidth while retaining metadata."
          />
          <TextField
            name="republish.src"
            label="Republish Source"
            placeholder="source.*"
            help="Subject pattern filter for republishing. Only messages matching this pattern will be republished. Use wildcards (* for single token, > for multiple tokens)."
          />
          <TextField
            name="republish.dest"
            label="Republish Destination"
            placeholder="republish.{{1}}"
            help="Destination subject for republished messages. Use subject mapping to transform subjects (e.g., orders.* → notifications.orders.*). Must not overlap with stream's own subjects to prevent infinite loops."
          />
        </>
      )}
    </section>
  );
}

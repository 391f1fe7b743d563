import type { StreamConfigDTO } from "@/api/types";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { Chip } from "@/components/streamInfo/Chip";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDurationForDisplay } from "@/lib/notation/duration";
import { formatNumber } from "@/lib/locale";
import type { WholeNumber } from "@/lib/wholeNumber";

type Config = StreamConfigDTO & {
  discard?: string;
  discard_new_per_subject?: boolean;
  duplicate_window?: WholeNumber;
  no_ack?: boolean;
  deny_delete?: boolean;
  deny_purge?: boolean;
  allow_rollup_hdrs?: boolean;
  allow_direct?: boolean;
  mirror_direct?: boolean;
  allow_msg_ttl?: boolean;
  subject_delete_marker_ttl?: WholeNumber;
  allow_msg_counter?: boolean;
  allow_msg_schedules?: boolean;
  allow_atomic_publish?: boolean;
  persist_mode?: string;
  max_msgs?: WholeNumber;
  max_msgs_per_subject?: WholeNumber;
  max_bytes?: WholeNumber;
  max_msg_size?: WholeNumber;
  max_consumers?: WholeNumber;
  max_age?: WholeNumber;
  consumer_limits?: { max_ack_pending?: number; inactive_threshold?: number };
  subject_transform?: { src?: string; dest?: string } | null;
  republish?: { src?: string; dest?: string; headers_only?: boolean } | null;
};

const bool = (v: boolean | undefined) => String(!!v);

export function persistModeText(mode: string | undefined): string {
  if (!mode || mode === "default") return "Default";
  return mode === "async" ? "Async" : mode;
}

// -1 and absent limits are unlimited.
export function limitText(n: WholeNumber | undefined, format: (n: WholeNumber) => string = formatNumber): string {
  return n === undefined || n === -1 ? "Unlimited" : format(n);
}

const bytes = (n: WholeNumber) => formatBytes(n, 2);

export function OptionsCard({ config }: { config: StreamConfigDTO | undefined }) {
  const c = (config ?? {}) as Config;
  return (
    <InfoCard title="Options">
      <InfoRow label="Discard Policy">{c.discard ?? "---"}</InfoRow>
      <InfoRow label="Discard New Per Subject">{bool(c.discard_new_per_subject)}</InfoRow>
      <InfoRow label="Duplicate Window">{formatDurationForDisplay(c.duplicate_window, { days: true })}</InfoRow>
      <InfoRow label="No Acknowledgment">{bool(c.no_ack)}</InfoRow>
      <InfoRow label="Allow Message Deletion">{bool(!c.deny_delete)}</InfoRow>
      <InfoRow label="Allow Rollup Headers">{bool(c.allow_rollup_hdrs)}</InfoRow>
      <InfoRow label="Allow Direct Access">{bool(c.allow_direct)}</InfoRow>
      <InfoRow label="Mirror Direct Access">{bool(c.mirror_direct)}</InfoRow>
      <InfoRow label="Deny Delete">{bool(c.deny_delete)}</InfoRow>
      <InfoRow label="Deny Purge">{bool(c.deny_purge)}</InfoRow>
      <InfoRow label="Allow Per-Message TTL">{bool(c.allow_msg_ttl)}</InfoRow>
      <InfoRow label="Subject Delete Marker TTL">{formatDurationForDisplay(c.subject_delete_marker_ttl, { days: true })}</InfoRow>
      <InfoRow label="Allow Msg Counters">{bool(c.allow_msg_counter)}</InfoRow>
      <InfoRow label="Allow Msg Schedules">{bool(c.allow_msg_schedules)}</InfoRow>
      <InfoRow label="Allow Atomic Batch Publish">{bool(c.allow_atomic_publish)}</InfoRow>
      <InfoRow label="Persist Mode">{persistModeText(c.persist_mode)}</InfoRow>
    </InfoCard>
  );
}

export function LimitsCard({ config }: { config: StreamConfigDTO | undefined }) {
  const c = (config ?? {}) as Config;
  const threshold = c.consumer_limits?.inactive_threshold;
  return (
    <InfoCard title="Limits">
      <InfoRow label="Max Messages">{limitText(c.max_msgs)}</InfoRow>
      <InfoRow label="Max Messages Per Subject">{limitText(c.max_msgs_per_subject)}</InfoRow>
      <InfoRow label="Max Bytes">{limitText(c.max_bytes, bytes)}</InfoRow>
      <InfoRow label="Max Message Size">{limitText(c.max_msg_size, bytes)}</InfoRow>
      <InfoRow label="Max Consumers">{limitText(c.max_consumers)}</InfoRow>
      <InfoRow label="Max Message Age">{c.max_age ? formatDurationForDisplay(c.max_age, { days: true }) : "Unlimited"}</InfoRow>
      <InfoRow label="Max Ack Pending">{limitText(c.consumer_limits?.max_ack_pending)}</InfoRow>
      <InfoRow label="Consumer Inactive Threshold">{threshold ? formatDurationForDisplay(threshold, { days: true }) : "---"}</InfoRow>
      <h4 className="mt-1 text-xs font-semibold">Subject Transform</h4>
      <InfoRow label="Source Pattern">{c.subject_transform?.src ? <Chip>{c.subject_transform.src}</Chip> : "---"}</InfoRow>
      <InfoRow label="Destination Pattern">{c.subject_transform?.dest ? <Chip>{c.subject_transform.dest}</Chip> : "---"}</InfoRow>
    </InfoCard>
  );
}

export function RepublishCard({ config }: { config: StreamConfigDTO | undefined }) {
  const r = (config as Config | undefined)?.republish;
  if (!r) return null;
  return (
    <InfoCard title="Republish Configuration">
      <InfoRow label="Enabled">true</InfoRow>
      <InfoRow label="Headers Only">{bool(r.headers_only)}</InfoRow>
      <InfoRow label="Source Pattern">{r.src ? <Chip>{r.src}</Chip> : "---"}</InfoRow>
      <InfoRow label="Destination Pattern">{r.dest ? <Chip>{r.dest}</Chip> : "---"}</InfoRow>
    </InfoCard>
  );
}

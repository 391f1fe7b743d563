import { CopyValue } from "@/components/CopyValue";
import { HelpCard } from "@/components/form";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { Chip, Chips } from "@/components/streamInfo/Chip";
import { MetadataCard } from "@/components/streamInfo/MetadataCard";
import { Button, cn } from "@/components/ui";
import { formatDateTime } from "@/lib/notation/dateTime";
import { formatDurationForDisplay } from "@/lib/notation/duration";
import { formatNumber } from "@/lib/locale";
import { isWholeNumber, type WholeNumber } from "@/lib/wholeNumber";
import { IconPause, IconPlay, IconPull, IconPush } from "./icons";
import { pausedUntil, type ConsumerDTO } from "./types";

const dash = (v: unknown) => (v === undefined || v === null || v === "" ? "---" : String(v));
const nanos = (v: unknown) => (isWholeNumber(v) ? formatDurationForDisplay(v, { days: true }) : "---");
const copyable = (v: unknown) => (v === undefined || v === null || v === "" ? "---" : <CopyValue value={String(v)}>{String(v)}</CopyValue>);

const TYPE_HELP = (
  <>
    <b>Durable:</b> kept by the server until deleted, survives its clients. <b>Ephemeral:</b> removed once inactive for its threshold.
  </>
);

function deliverPolicy(c: ConsumerDTO["config"]) {
  let text = c.deliver_policy ?? "---";
  if (isWholeNumber(c.opt_start_seq)) text += ` (${c.opt_start_seq})`;
  if (c.opt_start_time) text += ` (${formatDateTime(c.opt_start_time)})`;
  return text;
}

function General({ consumer, stream, onOpenStream }: { consumer: ConsumerDTO; stream: string; onOpenStream: () => void }) {
  const c = consumer.config;
  const push = consumer.mode?.toLowerCase() === "push";
  const until = pausedUntil(consumer);
  return (
    <InfoCard title="General Configuration">
      <InfoRow label="Name">{copyable(c.name ?? consumer.state?.name)}</InfoRow>
      <InfoRow label="Stream">
        <Button size="sm" variant="ghost" onClick={onOpenStream}>
          {stream}
        </Button>
      </InfoRow>
      <InfoRow
        label={
          <span className="inline-flex items-center gap-1">
            Type <HelpCard>{TYPE_HELP}</HelpCard>
          </span>
        }
      >
        {c.durable_name ? "Durable" : "Ephemeral"}
      </InfoRow>
      <InfoRow label="Mode">
        <span className="inline-flex items-center gap-1">
          {push ? <IconPush /> : <IconPull />} {consumer.mode ?? "---"}
        </span>
      </InfoRow>
      <InfoRow label="Description">{dash(c.description)}</InfoRow>
      {!push && <InfoRow label="Filter Subject">{dash(c.filter_subject)}</InfoRow>}
      {!push && (
        <InfoRow label="Filter Subjects">
          <Chips items={c.filter_subjects} />
        </InfoRow>
      )}
      <InfoRow label="Pause Status">
        {until ? (
          <span className="inline-flex items-center gap-1 text-orange-500">
            <IconPause /> Paused until {formatDateTime(until)}
          </span>
        ) : (
          <span className="inline-flex items-center gap-1">
            <IconPlay className="text-green-500" /> Not Paused
          </span>
        )}
      </InfoRow>
      <InfoRow label="Ack Policy">{dash(c.ack_policy)}</InfoRow>
      <InfoRow label="Ack Wait">{nanos(c.ack_wait)}</InfoRow>
    </InfoCard>
  );
}

function Delivery({ c }: { c: ConsumerDTO["config"] }) {
  const backoff = Array.isArray(c.backoff) ? (c.backoff as WholeNumber[]).map((b) => formatDurationForDisplay(b)).join(", ") : "---";
  return (
    <InfoCard title="Delivery Settings">
      <InfoRow label="Deliver Policy">{deliverPolicy(c)}</InfoRow>
      <InfoRow label="Replay Policy">{dash(c.replay_policy)}</InfoRow>
      <InfoRow label="Max Deliveries">{c.max_deliver === -1 ? "Unlimited" : dash(c.max_deliver)}</InfoRow>
      <InfoRow label="Max Ack Pending">{dash(c.max_ack_pending)}</InfoRow>
      <InfoRow label="Backoff">{backoff || "---"}</InfoRow>
      <InfoRow label="Sample Frequency">{dash(c.sample_freq)}</InfoRow>
      <InfoRow label="Memory Storage">{String(!!c.mem_storage)}</InfoRow>
      <InfoRow label="Inactive Threshold">{nanos(c.inactive_threshold)}</InfoRow>
    </InfoCard>
  );
}

function Requests({ consumer }: { consumer: ConsumerDTO }) {
  const c = consumer.config;
  const push = consumer.mode?.toLowerCase() === "push";
  const rows = (
    <>
      <InfoRow label="Max Waiting Pull Requests">{dash(c.max_waiting)}</InfoRow>
      <InfoRow label="Max Request Expires">{dash(c.max_expires)}</InfoRow>
      <InfoRow label="Max Request Batch">{dash(c.max_batch)}</InfoRow>
      <InfoRow label="Max Request Max Bytes">{dash(c.max_bytes)}</InfoRow>
    </>
  );
  if (!push) return <InfoCard title="Pull Configuration">{rows}</InfoCard>;
  const rate = isWholeNumber(c.rate_limit_bps) ? `${formatNumber(c.rate_limit_bps)}/s` : "";
  return (
    <>
      <InfoCard title="Push Configuration">
        {rows}
        <InfoRow label="Delivery Subject">{copyable(c.deliver_subject)}</InfoRow>
      </InfoCard>
      <InfoCard title="Additional Push Settings">
        <InfoRow label="Deliver Queue Group">{dash(c.deliver_group)}</InfoRow>
        <InfoRow label="Flow Control">{String(!!c.flow_control)}</InfoRow>
        <InfoRow label="Idle Heartbeat">{c.idle_heartbeat ? "yes" : "no"}</InfoRow>
        <InfoRow label="Rate Limit (bps)">{rate}</InfoRow>
      </InfoCard>
    </>
  );
}

function DeliveryState({ consumer }: { consumer: ConsumerDTO }) {
  const s = consumer.state;
  return (
    <InfoCard title="Delivery State">
      <InfoRow label="Last Delivered Message (stream sequence)">{dash(s?.delivered?.stream_seq)}</InfoRow>
      <InfoRow label="Last Delivered Message (consumer sequence)">{dash(s?.delivered?.consumer_seq)}</InfoRow>
      <InfoRow label="Ack Floor (stream sequence)">{dash(s?.ack_floor?.stream_seq)}</InfoRow>
      <InfoRow label="Ack Floor (consumer sequence)">{dash(s?.ack_floor?.consumer_seq)}</InfoRow>
      <InfoRow label="Last Active">{s?.delivered?.last_active ? formatDateTime(s.delivered.last_active) : "---"}</InfoRow>
    </InfoCard>
  );
}

function Status({ consumer }: { consumer: ConsumerDTO }) {
  const s = consumer.state;
  const replicas = s?.cluster?.replicas ?? [];
  return (
    <InfoCard title="Consumer Status">
      <InfoRow label="Redelivered Messages">{dash(s?.num_redelivered ?? 0)}</InfoRow>
      <InfoRow label="Unprocessed Messages">{dash(s?.num_pending ?? 0)}</InfoRow>
      <InfoRow label="Outstanding Acks">{dash(s?.num_ack_pending ?? 0)}</InfoRow>
      <InfoRow label="Waiting Clients">{dash(s?.num_waiting ?? 0)}</InfoRow>
      <InfoRow label="Cluster">{s?.cluster?.name ? <Chip>{s.cluster.name}</Chip> : "---"}</InfoRow>
      <InfoRow label="Leader">{dash(s?.cluster?.leader)}</InfoRow>
      <InfoRow label="Desired Replicas">{dash(consumer.config.num_replicas)}</InfoRow>
      <InfoRow label="Current Replicas">
        {replicas.length === 0
          ? "---"
          : replicas.map((r) => (
              <span key={r.name} className="flex items-center justify-end gap-1">
                <span className={cn("h-2 w-2 rounded-full", r.active !== undefined && !r.offline ? "bg-green-500" : "bg-red-500")} aria-hidden />
                {r.name} ({r.active_string ?? "---"})
              </span>
            ))}
      </InfoRow>
    </InfoCard>
  );
}

// Every card of one consumer's details.
export function ConsumerCards({ consumer, stream, onOpenStream }: { consumer: ConsumerDTO; stream: string; onOpenStream: () => void }) {
  return (
    <div className="grid grid-cols-1 items-start gap-3 lg:grid-cols-2 2xl:grid-cols-3">
      <General consumer={consumer} stream={stream} onOpenStream={onOpenStream} />
      <Delivery c={consumer.config} />
      <Requests consumer={consumer} />
      <DeliveryState consumer={consumer} />
      <Status consumer={consumer} />
      <MetadataCard metadata={consumer.config.metadata} />
    </div>
  );
}

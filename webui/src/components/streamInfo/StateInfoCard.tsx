import type { ReactNode } from "react";
import type { ObjectStoreDTO, StreamDTO } from "@/api/types";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import { formatNumber } from "@/lib/locale";
import type { WholeNumber } from "@/lib/wholeNumber";
import { CopyValue } from "../CopyValue";
import { HelpCard } from "../form";
import { InfoCard, InfoRow } from "../InfoCard";
import { Chip, Chips } from "./Chip";
import { bucketName, isShownTime } from "./model";

type Kind = "stream" | "kv" | "objectstore";

const capitalised = (s: string | undefined) => (s ? s.charAt(0).toUpperCase() + s.slice(1) : "---");

function Labelled({ label, help }: { label: string; help: ReactNode }) {
  return (
    <span className="inline-flex items-center gap-1">
      {label} <HelpCard>{help}</HelpCard>
    </span>
  );
}

function Count({ n }: { n: WholeNumber | undefined }) {
  return <CopyValue value={String(n ?? 0)}>{formatNumber(n ?? 0)}</CopyValue>;
}

export function Sequence({ seq, ts }: { seq: WholeNumber | undefined; ts: unknown }) {
  if (!seq) return <>---</>;
  return (
    <span className="flex flex-col items-end">
      <CopyValue value={String(seq)}>{formatNumber(seq)}</CopyValue>
      {isShownTime(ts) && <span className="text-muted">{formatDateTime(ts, { precise: true })}</span>}
    </span>
  );
}

const TAGS_HELP = (
  <>
    Placement tags select the servers that may hold the stream's replicas. With "unique_tag" set on the servers, replicas are spread over servers
    with different values of that tag.
  </>
);
const RETENTION_HELP = (
  <>
    <b>Limits:</b> messages stay until a limit removes them. <b>Interest:</b> messages stay while consumers have not acknowledged them.{" "}
    <b>WorkQueue:</b> each message is removed once one consumer acknowledged it.
  </>
);
const STORAGE_HELP = (
  <>
    <b>File:</b> persistent disk storage (default). <b>Memory:</b> faster but non-persistent.
  </>
);

interface StreamFacts {
  config: StreamDTO["config"];
  cluster?: string;
  tags: string[];
}

function facts(stream: StreamDTO | undefined): StreamFacts {
  const config = stream?.config ?? { name: "" };
  const placement = config.placement as { tags?: string[] } | undefined;
  return { config, cluster: (stream?.cluster as { name?: string } | undefined)?.name, tags: placement?.tags ?? [] };
}

function StreamGeneral({ stream, extra }: { stream: StreamDTO | undefined; extra?: ReactNode }) {
  const { config: c, cluster, tags } = facts(stream);
  const subjects = c.subjects ?? [];
  return (
    <InfoCard title="General">
      <InfoRow label="Name">{c.name ? <CopyValue value={c.name}>{c.name}</CopyValue> : "---"}</InfoRow>
      <InfoRow label={`Subjects (${subjects.length})`}>
        <Chips items={subjects} />
      </InfoRow>
      <InfoRow label="Description">{c.description || "---"}</InfoRow>
      <InfoRow label="Cluster">{cluster ? <Chip>{cluster}</Chip> : "---"}</InfoRow>
      <InfoRow label={<Labelled label="Tags" help={TAGS_HELP} />}>
        <Chips items={tags} />
      </InfoRow>
      <InfoRow label={<Labelled label="Retention Policy" help={RETENTION_HELP} />}>{(c.retention as string | undefined) ?? "---"}</InfoRow>
      <InfoRow label={<Labelled label="Storage" help={STORAGE_HELP} />}>{c.storage ?? "---"}</InfoRow>
      <InfoRow label="Compression">{(c.compression as string | undefined) || "None"}</InfoRow>
      <InfoRow label="Mirror">{String(!!c.mirror?.name)}</InfoRow>
      <InfoRow label="Created">{isShownTime(stream?.created) ? formatDateTime(stream.created) : "---"}</InfoRow>
      {extra}
    </InfoCard>
  );
}

function StreamState({ stream }: { stream: StreamDTO | undefined }) {
  const st = stream?.state;
  const lost = st?.lost as { messages?: WholeNumber; bytes?: WholeNumber } | undefined;
  return (
    <InfoCard title="State">
      <InfoRow label="Messages">
        <Count n={st?.messages} />
      </InfoRow>
      <InfoRow label="Consumers">
        <Count n={st?.consumer_count} />
      </InfoRow>
      <InfoRow label="Size">{formatBytes(st?.bytes ?? 0, 2)}</InfoRow>
      <InfoRow label="First Sequence">
        <Sequence seq={st?.first_seq} ts={st?.first_ts} />
      </InfoRow>
      <InfoRow label="Last Sequence">
        <Sequence seq={st?.last_seq} ts={st?.last_ts} />
      </InfoRow>
      <InfoRow label="Lost Messages">
        {formatNumber(lost?.messages ?? 0)}
        {(lost?.messages ?? 0) > 0 && ` (${formatBytes(lost?.bytes ?? 0, 1)})`}
      </InfoRow>
      <InfoRow label="Sealed">{String(!!stream?.config.sealed)}</InfoRow>
    </InfoCard>
  );
}

function KvCards({ stream }: { stream: StreamDTO | undefined }) {
  const { config: c, cluster, tags } = facts(stream);
  const name = bucketName(c.name);
  const storage = c.storage === "file" ? "File" : c.storage === "memory" ? "Memory" : "---";
  return (
    <>
      <InfoCard title="General">
        <InfoRow label="Bucket Name">{name ? <CopyValue value={name}>{name}</CopyValue> : "---"}</InfoRow>
        <InfoRow label="Description">{c.description || "---"}</InfoRow>
        <InfoRow label="History Values">{String(c.max_msgs_per_subject ?? "---")}</InfoRow>
        <InfoRow label="Storage">{storage}</InfoRow>
        <InfoRow label="Compression">{(c.compression as string | undefined) || "None"}</InfoRow>
        <InfoRow label="Cluster">{cluster ? <Chip>{cluster}</Chip> : "---"}</InfoRow>
        <InfoRow label="Tags">
          <Chips items={tags} />
        </InfoRow>
        <InfoRow label="JetStream Stream">{name ? `KV_${name}` : "---"}</InfoRow>
        <InfoRow label="Mirror">{c.mirror?.name ? bucketName(c.mirror.name) : "---"}</InfoRow>
        <InfoRow label="Created">{isShownTime(stream?.created) ? formatDateTime(stream.created) : "---"}</InfoRow>
      </InfoCard>
      <InfoCard title="State">
        <InfoRow label="Values Stored">
          <Count n={stream?.state.messages} />
        </InfoRow>
        <InfoRow label="Bucket Size">{formatBytes(stream?.state.bytes ?? 0, 2)}</InfoRow>
        <InfoRow label="Last Update">{isShownTime(stream?.state.last_ts) ? formatDateTime(stream.state.last_ts) : "---"}</InfoRow>
        <InfoRow label="Sealed">{String(!!c.sealed)}</InfoRow>
      </InfoCard>
    </>
  );
}

function ObjectStoreCards({ stream, store }: { stream: StreamDTO | undefined; store: ObjectStoreDTO | undefined }) {
  const bucket = store?.bucket ?? "";
  return (
    <>
      <InfoCard title="General">
        <InfoRow label="Bucket Name">{bucket ? <CopyValue value={bucket}>{bucket}</CopyValue> : "---"}</InfoRow>
        <InfoRow label="Description">{(store?.description as string | undefined) || "---"}</InfoRow>
        <InfoRow label="TTL">{(store?.ttl_str as string | undefined) || "---"}</InfoRow>
        <InfoRow label="Storage">{capitalised(store?.storage)}</InfoRow>
        <InfoRow label="Sealed">{String(!!store?.sealed)}</InfoRow>
        <InfoRow label="Replicas">{store?.replicas ?? "---"}</InfoRow>
        <InfoRow label="JetStream Stream">{bucket ? `OBJ_${bucket}` : "---"}</InfoRow>
        <InfoRow label="Created">{isShownTime(stream?.created) ? formatDateTime(stream.created) : "---"}</InfoRow>
      </InfoCard>
      <InfoCard title="State">
        <InfoRow label="Size">{formatBytes(store?.size ?? stream?.state.bytes ?? 0, 2)}</InfoRow>
        <InfoRow label="Objects">
          <Count n={stream?.state.messages} />
        </InfoRow>
      </InfoCard>
    </>
  );
}

// The "General" and "State" cards of a stream, of a key-value bucket ("kv", read
// from its stream) or of an object store ("objectstore", with its backing stream).
export function StateInfoCard({ kind, stream, store, extraGeneral }: { kind: Kind; stream: StreamDTO | undefined; store?: ObjectStoreDTO; extraGeneral?: ReactNode }) {
  if (kind === "kv") return <KvCards stream={stream} />;
  if (kind === "objectstore") return <ObjectStoreCards stream={stream} store={store} />;
  return (
    <>
      <StreamGeneral stream={stream} extra={extraGeneral} />
      <StreamState stream={stream} />
    </>
  );
}

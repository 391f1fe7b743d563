import { useStream } from "@/api/hooks/streams";
import { CopyValue } from "@/components/CopyValue";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { useTabContext } from "@/features/workspace/TabContext";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";

const shownTime = (ts: unknown) => (typeof ts === "string" && !/^(0001|1970)/.test(ts) ? formatDateTime(ts, { precise: true }) : undefined);

function Sequence({ seq, ts }: { seq: number | undefined; ts: unknown }) {
  if (!seq) return <>---</>;
  const time = shownTime(ts);
  return (
    <span className="flex flex-col">
      <CopyValue value={String(seq)}>{seq.toLocaleString()}</CopyValue>
      {time && <span className="text-muted">{time}</span>}
    </span>
  );
}

// The stream's configuration and state as cards.
export default function StreamConfigPage() {
  const ctx = useTabContext();
  const stream = useStream(ctx.connectionID, ctx.routeInstanceId, { staleTime: 1000, refetchInterval: 2000 });
  const c = stream.data?.config;
  const st = stream.data?.state;
  const subjects = c?.subjects ?? [];
  const cluster = (stream.data?.cluster as { name?: string } | undefined)?.name;
  const lost = st?.lost as { msgs?: unknown[]; bytes?: number } | undefined;
  return (
    <div className="grid grid-cols-1 gap-3 overflow-auto p-3 lg:grid-cols-2 2xl:grid-cols-3">
      <InfoCard title="General">
        <InfoRow label="Name">{c?.name ? <CopyValue value={c.name}>{c.name}</CopyValue> : "---"}</InfoRow>
        <InfoRow label={`Subjects (${subjects.length})`}>
          {subjects.length ? (
            <span className="flex flex-wrap gap-1">
              {subjects.map((s) => (
                <CopyValue key={s} value={s}>
                  <span className="rounded bg-raised px-1.5">{s}</span>
                </CopyValue>
              ))}
            </span>
          ) : (
            "---"
          )}
        </InfoRow>
        <InfoRow label="Description">{c?.description || "---"}</InfoRow>
        <InfoRow label="Cluster">{cluster || "---"}</InfoRow>
        <InfoRow label="Retention Policy">{(c?.retention as string | undefined) ?? "---"}</InfoRow>
        <InfoRow label="Storage">{c?.storage ?? "---"}</InfoRow>
        <InfoRow label="Compression">{(c?.compression as string | undefined) || "None"}</InfoRow>
        <InfoRow label="Mirror">{String(!!c?.mirror?.name)}</InfoRow>
        <InfoRow label="Created">{stream.data?.created ? formatDateTime(stream.data.created) : "---"}</InfoRow>
      </InfoCard>
      <InfoCard title="State">
        <InfoRow label="Messages">
          <CopyValue value={String(st?.messages ?? 0)}>{(st?.messages ?? 0).toLocaleString()}</CopyValue>
        </InfoRow>
        <InfoRow label="Consumers">{(st?.consumer_count ?? 0).toLocaleString()}</InfoRow>
        <InfoRow label="Size">{formatBytes(st?.bytes ?? 0, 2)}</InfoRow>
        <InfoRow label="First Sequence">
          <Sequence seq={st?.first_seq} ts={st?.first_ts} />
        </InfoRow>
        <InfoRow label="Last Sequence">
          <Sequence seq={st?.last_seq} ts={st?.last_ts} />
        </InfoRow>
        <InfoRow label="Lost Messages">{(lost?.msgs?.length ?? 0).toLocaleString()}</InfoRow>
        <InfoRow label="Sealed">{String(!!c?.sealed)}</InfoRow>
      </InfoCard>
    </div>
  );
}

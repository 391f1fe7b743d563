import { formatDateTime } from "@/lib/notation/dateTime";
import { formatDurationForDisplay } from "@/lib/notation/duration";
import { formatNumber } from "@/lib/locale";
import { InfoCard, InfoRow } from "../InfoCard";
import { Button, cn } from "../ui";
import { Chip, Transforms } from "./Chip";
import { bucketName, isShownTime, sourceStatus, type SourceConfig, type SourceInfo, type SourceStatus } from "./model";
import { useOpenStream } from "./useOpenStream";

const TONES: Record<SourceStatus["tone"], string> = {
  red: "border-red-500/40 bg-red-500/10 text-red-600 dark:text-red-400",
  yellow: "border-yellow-500/40 bg-yellow-500/10 text-yellow-700 dark:text-yellow-300",
  green: "border-green-500/40 bg-green-500/10 text-green-700 dark:text-green-400",
};

function Start({ source }: { source: SourceConfig }) {
  const parts = [
    source.opt_start_seq ? `Seq: ${source.opt_start_seq}` : undefined,
    isShownTime(source.opt_start_time) ? `Time: ${formatDateTime(source.opt_start_time)}` : undefined,
  ].filter(Boolean);
  return <>{parts.length ? parts.join(" • ") : "---"}</>;
}

function SourceCard({ source, info, bucketMode }: { source: SourceConfig; info?: SourceInfo; bucketMode: boolean }) {
  const open = useOpenStream(bucketMode);
  const external = !!source.external;
  const status = sourceStatus(info);
  const shown = bucketMode ? bucketName(source.name) : source.name;
  return (
    <InfoCard
      title={
        <span className="flex items-center gap-2">
          {shown}
          {external && <Chip>External</Chip>}
        </span>
      }
      right={
        !external &&
        info?.exists !== false && (
          <Button size="sm" variant="ghost" onClick={() => open(source.name, `View ${shown}`)}>
            View
          </Button>
        )
      }
    >
      <div className="flex flex-wrap items-center gap-2 text-xs">
        {!external && <span className={cn("rounded border px-1.5 py-px", TONES[status.tone])}>{status.label}</span>}
        {info?.exists !== false && <span>Lag: {formatNumber(info?.lag ?? 0)}</span>}
        <span>Active: {info?.active ? `${formatDurationForDisplay(info.active, { short: true })} ago` : "---"}</span>
      </div>
      <InfoRow label="Filter">{source.filter_subject || "---"}</InfoRow>
      <InfoRow label="Start">
        <Start source={source} />
      </InfoRow>
      <InfoRow label="API Prefix">{source.external?.api ? <code>{source.external.api}</code> : "---"}</InfoRow>
      <InfoRow label="Deliver Prefix">{source.external?.deliver ? <code>{source.external.deliver}</code> : "---"}</InfoRow>
      <InfoRow label={`Subject Transforms (${source.subject_transforms?.length ?? 0})`}>
        <Transforms items={source.subject_transforms} />
      </InfoRow>
      {info?.error && (
        <InfoRow label="Error">
          <span className="flex flex-wrap justify-end gap-1">
            <Chip>{info.error.code}</Chip>
            {info.error.err_code !== undefined && <Chip>{info.error.err_code}</Chip>}
            <span className="text-danger">{info.error.description}</span>
          </span>
        </InfoRow>
      )}
    </InfoCard>
  );
}

// One card per configured source, by name, with the server's view of each.
export function SourceStreamsSection({ sources, infos, bucketMode = false }: { sources: SourceConfig[] | null | undefined; infos?: SourceInfo[] | null; bucketMode?: boolean }) {
  const configured = (sources ?? []).filter((s): s is SourceConfig => !!s?.name);
  if (configured.length === 0) return null;
  const sorted = [...configured].sort((a, b) => a.name.localeCompare(b.name));
  const byName = new Map((infos ?? []).map((i) => [i.name, i]));
  return (
    <section className="flex flex-col gap-2" data-testid="source-streams">
      <h3 className="text-sm font-semibold">{bucketMode ? "KV Bucket Sources" : "Stream Sources"}</h3>
      <div className="grid grid-cols-1 gap-3 lg:grid-cols-2 2xl:grid-cols-3">
        {sorted.map((s) => (
          <SourceCard key={s.name} source={s} info={byName.get(s.name)} bucketMode={bucketMode} />
        ))}
      </div>
    </section>
  );
}

import { formatDateTime } from "@/lib/notation/dateTime";
import { formatDurationForDisplay } from "@/lib/notation/duration";
import { formatNumber } from "@/lib/locale";
import { InfoCard, InfoRow } from "../InfoCard";
import { Chip, Transforms } from "./Chip";
import { bucketName, isShownTime, type SourceConfig, type SourceInfo } from "./model";
import { useOpenStream } from "./useOpenStream";

// The mirror's configuration and how far it lags behind its source.
export function MirrorInfoCard({ mirror, info, bucketMode = false }: { mirror: SourceConfig; info?: SourceInfo | null; bucketMode?: boolean }) {
  const open = useOpenStream(bucketMode);
  const shown = bucketMode ? bucketName(mirror.name) : mirror.name;
  return (
    <InfoCard title="Mirror Configuration">
      <InfoRow label="Source">
        <button type="button" className="hover:underline" onClick={() => open(mirror.name)}>
          <Chip>{shown}</Chip>
        </button>
      </InfoRow>
      <InfoRow label="Start Sequence">{mirror.opt_start_seq ? formatNumber(mirror.opt_start_seq) : "---"}</InfoRow>
      <InfoRow label="Start Time">{isShownTime(mirror.opt_start_time) ? formatDateTime(mirror.opt_start_time) : "---"}</InfoRow>
      <InfoRow label="Filter Subject">{mirror.filter_subject || "---"}</InfoRow>
      <InfoRow label="Subject Transforms">
        <Transforms items={mirror.subject_transforms} />
      </InfoRow>
      <InfoRow label="External API">{mirror.external?.api || "---"}</InfoRow>
      <InfoRow label="External Deliver">{mirror.external?.deliver || "---"}</InfoRow>
      <InfoRow label="Message Lag">{formatNumber(info?.lag ?? 0)}</InfoRow>
      <InfoRow label="Last Active">{info?.active ? formatDurationForDisplay(info.active, { short: true }) : "---"}</InfoRow>
      <InfoRow label="Error">{info?.error?.description ? <span className="text-danger">{info.error.description}</span> : "---"}</InfoRow>
    </InfoCard>
  );
}

import { InfoRow } from "@/components/InfoCard";
import { RefreshButton } from "@/components/RefreshButton";
import { MetadataCard } from "@/components/streamInfo/MetadataCard";
import { MirrorInfoCard } from "@/components/streamInfo/MirrorInfoCard";
import type { SourceConfig, SourceInfo } from "@/components/streamInfo/model";
import { SourceStreamsSection } from "@/components/streamInfo/SourceStreamsSection";
import { StateInfoCard } from "@/components/streamInfo/StateInfoCard";
import { useTabContext } from "@/workspace/TabContext";
import { formatNumber } from "@/lib/locale";
import type { WholeNumber } from "@/lib/wholeNumber";
import { LimitsCard, OptionsCard, RepublishCard } from "../details/ConfigCards";
import { ReplicationCard } from "../details/ReplicationCard";
import { useStream } from "../api";

// The stream's configuration and state as cards, refreshed every 2 s by default.
export default function StreamConfigPage() {
  const ctx = useTabContext();
  const stream = useStream(ctx.connectionID, ctx.routeInstanceId, { staleTime: 1000 });
  const s = stream.data;
  const c = s?.config;
  const firstSeq = c?.first_seq as WholeNumber | undefined;
  const mirror = c?.mirror as SourceConfig | null | undefined;
  return (
    <div className="flex h-full flex-col overflow-auto">
      <div className="flex items-center gap-2 px-3 pt-2">
        <RefreshButton queries={[stream]} defaultMode="2" hotkey />
      </div>
      <div className="flex flex-col gap-4 p-3">
        <div className="grid grid-cols-1 items-start gap-3 lg:grid-cols-2 2xl:grid-cols-3">
          <StateInfoCard
            kind="stream"
            stream={s}
            extraGeneral={firstSeq ? <InfoRow label="Starting Sequence">{formatNumber(firstSeq)}</InfoRow> : undefined}
          />
          <ReplicationCard connectionID={ctx.connectionID} stream={s} />
          <OptionsCard config={c} />
          <LimitsCard config={c} />
          {mirror?.name && <MirrorInfoCard mirror={mirror} info={s?.mirror as SourceInfo | undefined} />}
          <RepublishCard config={c} />
          <MetadataCard metadata={c?.metadata as Record<string, string> | undefined} />
        </div>
        <SourceStreamsSection sources={c?.sources as SourceConfig[] | undefined} infos={s?.sources as SourceInfo[] | undefined} />
      </div>
    </div>
  );
}

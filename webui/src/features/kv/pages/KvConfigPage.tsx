import { errorMessage } from "@/api/apiClient";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { RefreshButton } from "@/components/RefreshButton";
import { CenteredSpinner } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatDateTime } from "@/lib/notation/dateTime";
import { formatDurationForDisplay } from "@/lib/notation/duration";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { formatNumber } from "@/lib/locale";
import type { WholeNumber } from "@/lib/wholeNumber";
import { bucketName, mirrorSource, replicaCount, type KvBucketDTO } from "../model";
import { useKvBucket } from "../api";

const limitBytes = (n: WholeNumber | undefined) => (n === undefined || n === -1 ? "Unlimited" : formatBytes(n, 2));
const maxAge = (ns: WholeNumber | undefined) => (!ns ? "Unlimited" : formatDurationForDisplay(ns, { days: true }));

type ConfigDTO = KvBucketDTO & {
  config: { placement?: { tags?: string[] | null } | null; metadata?: Record<string, string> | null; subject_delete_marker_ttl?: WholeNumber; sealed?: boolean };
};

function BucketLink({ name }: { name: string }) {
  const { openTab } = useTabActions();
  return (
    <button className="underline" onClick={() => openTab({ route: "kv", routeInstanceId: name, label: name, activeChildRoute: { route: "content" } })}>
      {name}
    </button>
  );
}

export default function KvConfigPage() {
  const ctx = useTabContext();
  const bucket = useKvBucket<ConfigDTO>(
    ctx.connectionID,
    ctx.routeInstanceId,
  );
  if (bucket.isError) return <p className="p-4 text-sm text-danger">{errorMessage(bucket.error, "Failed to load the kv bucket details")}</p>;
  if (!bucket.data) return <CenteredSpinner />;
  const b = bucket.data;
  const c = b.config;
  const source = mirrorSource(b);
  const sources = c.sources ?? [];
  const replicas = b.cluster?.replicas ?? [];
  return (
    <div className="flex flex-col gap-3 p-3">
      <div className="flex justify-end">
        <RefreshButton queries={[bucket]} defaultMode="5" hotkey />
      </div>
      <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
        <InfoCard title="General">
          <InfoRow label="Bucket Name">{bucketName(b)}</InfoRow>
          <InfoRow label="Description">{c.description || "---"}</InfoRow>
          <InfoRow label="History Values">{c.max_msgs_per_subject}</InfoRow>
          <InfoRow label="Storage">{c.storage}</InfoRow>
          <InfoRow label="Compression">{c.compression && c.compression !== "none" ? c.compression : "None"}</InfoRow>
          <InfoRow label="Cluster">{b.cluster?.name || "---"}</InfoRow>
          <InfoRow label="Tags">{(c.placement?.tags ?? []).join(", ") || "---"}</InfoRow>
          <InfoRow label="JetStream Stream">KV_{bucketName(b)}</InfoRow>
          <InfoRow label="Mirror">{String(!!source)}</InfoRow>
          <InfoRow label="Created">{formatDateTime(b.created)}</InfoRow>
        </InfoCard>
        <InfoCard title="State">
          <InfoRow label="Values Stored">{formatNumber(b.state?.messages ?? 0)}</InfoRow>
          <InfoRow label="Bucket Size">{formatBytes(b.state?.bytes ?? 0)}</InfoRow>
          <InfoRow label="Last Update">{formatDateTime(b.state?.last_ts)}</InfoRow>
          <InfoRow label="Sealed">{String(!!c.sealed)}</InfoRow>
        </InfoCard>
        <InfoCard title="Replicas">
          <InfoRow label="Replicas">{replicaCount(b)}</InfoRow>
          {b.cluster?.leader && <InfoRow label="Leader">{b.cluster.leader}</InfoRow>}
          {replicas.map((r) => (
            <InfoRow key={r.name} label="Replica">
              {r.name}
              {r.current ? " (current)" : " (catching up)"}
            </InfoRow>
          ))}
        </InfoCard>
        <InfoCard title="Limits">
          <InfoRow label="Maximum Bucket Size">{limitBytes(c.max_bytes)}</InfoRow>
          <InfoRow label="Maximum Value Size">{limitBytes(c.max_msg_size)}</InfoRow>
          <InfoRow label="Maximum Age">{maxAge(c.max_age)}</InfoRow>
          <InfoRow label="Limit Marker TTL">{c.subject_delete_marker_ttl ? formatDurationForDisplay(c.subject_delete_marker_ttl) : "---"}</InfoRow>
        </InfoCard>
        {source && (
          <InfoCard title="Mirror Configuration">
            <InfoRow label="Source">
              <BucketLink name={source} />
            </InfoRow>
          </InfoCard>
        )}
        {sources.length > 0 && (
          <InfoCard title="Source Buckets">
            {sources.map((s) => (
              <InfoRow key={s.name} label={s.name.startsWith("KV_") ? "Bucket" : "Stream"}>
                {s.name.startsWith("KV_") ? <BucketLink name={s.name.replace(/^KV_/, "")} /> : s.name}
              </InfoRow>
            ))}
          </InfoCard>
        )}
        {c.metadata && Object.keys(c.metadata).length > 0 && (
          <InfoCard title="Metadata">
            {Object.entries(c.metadata).map(([k, v]) => (
              <InfoRow key={k} label={k}>
                {v}
              </InfoRow>
            ))}
          </InfoCard>
        )}
      </div>
    </div>
  );
}

import { InfoCard, InfoRow } from "@/components/InfoCard";
import { RefreshButton } from "@/components/RefreshButton";
import { CenteredSpinner } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { useTabContext } from "@/workspace/TabContext";
import type { StoreDTO } from "../model";
import { useObjectStore } from "../api";

export default function ObjectStoreConfigPage() {
  const ctx = useTabContext();
  const store = useObjectStore<StoreDTO>(ctx.connectionID, ctx.routeInstanceId);
  const s = store.data;
  if (!s) return <CenteredSpinner />;
  const maxBytes = s.stream?.config?.max_bytes;
  return (
    <div className="flex flex-col gap-3 p-3">
      <div className="flex justify-end">
        <RefreshButton queries={[store]} defaultMode="5" hotkey />
      </div>
      <div className="grid grid-cols-1 gap-3 min-[600px]:grid-cols-2 min-[1000px]:grid-cols-3">
        <InfoCard title="General">
          <InfoRow label="Bucket">{s.bucket}</InfoRow>
          <InfoRow label="Description">{String(s.description ?? "---")}</InfoRow>
          <InfoRow label="Storage">{s.storage}</InfoRow>
          <InfoRow label="Replicas">{s.replicas}</InfoRow>
          <InfoRow label="Compressed">{String(!!s.is_compressed)}</InfoRow>
        </InfoCard>
        <InfoCard title="State">
          <InfoRow label="Size">{formatBytes(s.size ?? 0)}</InfoRow>
          <InfoRow label="Sealed">{String(!!s.sealed)}</InfoRow>
        </InfoCard>
        <InfoCard title="Limits">
          <InfoRow label="Maximum Bucket Size">{maxBytes === undefined || maxBytes === -1 ? "Unlimited" : formatBytes(maxBytes, 2)}</InfoRow>
          <InfoRow label="TTL">{s.ttl_str || "Unlimited"}</InfoRow>
        </InfoCard>
      </div>
    </div>
  );
}

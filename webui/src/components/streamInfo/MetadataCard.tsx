import { CopyValue } from "../CopyValue";
import { InfoCard, InfoRow } from "../InfoCard";
import { isStackedRow, splitMetadata } from "./model";

function Entries({ entries, empty }: { entries: [string, string][]; empty: string }) {
  if (entries.length === 0) return <p className="text-xs text-muted">{empty}</p>;
  return (
    <>
      {entries.map(([k, v]) => (
        <InfoRow key={k} label={<span className="normal-case">{k}</span>} layout={isStackedRow(k, v) ? "stacked" : "inline"}>
          <CopyValue value={v}>
            <span className="break-all">{v}</span>
          </CopyValue>
        </InfoRow>
      ))}
    </>
  );
}

// User metadata and the metadata NATS itself keeps ("_nats." keys).
export function MetadataCard({ metadata, title = "Metadata" }: { metadata: Record<string, string> | null | undefined; title?: string }) {
  const { user, nats } = splitMetadata(metadata);
  return (
    <InfoCard title={title}>
      <h4 className="text-xs font-semibold">User Metadata</h4>
      <Entries entries={user} empty="No user-defined metadata" />
      <h4 className="mt-2 text-xs font-semibold">NATS Metadata</h4>
      <Entries entries={nats} empty="No NATS-defined metadata" />
    </InfoCard>
  );
}

import { CopyValue } from "@/components/CopyValue";
import { formatBytes } from "@/lib/notation/byteSize";
import type { StreamDTO } from "@/api/types";
import { formatNumber } from "@/lib/locale";
import type { WholeNumber } from "@/lib/wholeNumber";
import { useLiveTraffic } from "./sockets";

// "-" until a state is known: a stream that is still loading has no counts.
const number = (n: WholeNumber | undefined) => (n === undefined ? "-" : formatNumber(n));

function Stat({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-col" data-testid="traffic-stat">
      <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
      <span className="font-mono text-xs">{children}</span>
    </div>
  );
}

// The stream's counters, live while the page shows; the stream's own state until
// the first frame. A frame with an error ends them: its reason is shown.
export function LiveTrafficBar({ id, stream }: { id: string; stream: StreamDTO | undefined }) {
  const frame = useLiveTraffic(id, stream?.config.name ?? "");
  const state = frame?.state ?? stream?.state;
  const cluster = (stream?.cluster as { name?: string } | undefined)?.name;
  return (
    <div className="flex flex-wrap items-center gap-6 border-b border-border px-3 py-2" aria-label="Live traffic">
      <Stat label="Messages">{number(state?.messages)}</Stat>
      <Stat label="Consumers">{number(state?.consumer_count)}</Stat>
      <Stat label="Size">{state?.bytes === undefined ? "-" : formatBytes(state.bytes, 2)}</Stat>
      <Stat label="Messages/s">{(frame?.msgs_per_second ?? 0).toFixed(2)}</Stat>
      <Stat label="Bytes/s">{formatBytes(frame?.bytes_per_second ?? 0, 2)}</Stat>
      <Stat label="Cluster">{cluster ? <CopyValue value={cluster}>{cluster}</CopyValue> : "-"}</Stat>
      {frame?.error && (
        <span className="text-xs text-danger" data-testid="live-traffic-error">
          Live counters stopped: {frame.error}
        </span>
      )}    </div>
  );
}

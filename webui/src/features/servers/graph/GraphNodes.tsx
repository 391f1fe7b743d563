import { Handle, Position, type NodeProps, type Node } from "@xyflow/react";
import { IconCrown, IconLeaf, IconLink } from "@/components/icons";
import { Tooltip } from "@/components/ui";
import type { WholeNumber } from "@/lib/wholeNumber";
import { compactNumber, graphBytes } from "../format";
import { isMetaLeader } from "../model";
import type { Server } from "../types";
import { barPercent, inboundGatewayCount, outboundGatewayCount } from "./edges";
import { leafCount } from "./layout";

export const LEADER_COLOR = "#a855f7";
export const SERVER_COLOR = "#10b981";

export type ServerNodeData = { server: Server; focused: boolean };
export type LeafNodeData = { server: Server };
export type TitleNodeData = { cluster: string };

function Badge({ children, tip }: { children: React.ReactNode; tip?: string }) {
  const badge = <span className="rounded bg-raised px-1.5 py-0.5 text-[10px]">{children}</span>;
  return tip ? <Tooltip content={tip}>{badge}</Tooltip> : badge;
}

function Bar({ label, used, max, tip }: { label: string; used: WholeNumber; max: WholeNumber; tip: string }) {
  return (
    <Tooltip content={`${tip}${graphBytes(used)} / ${graphBytes(max)}`}>
      <div className="flex items-center gap-1 text-[10px]">
        <span className="w-10 shrink-0 whitespace-nowrap text-muted">{label}</span>
        <div className="h-1.5 flex-1 rounded bg-raised">
          <div className="h-1.5 rounded bg-purple-500" style={{ width: `${barPercent(used, max)}%` }} />
        </div>
      </div>
    </Tooltip>
  );
}

export function ServerCard({ data }: NodeProps<Node<ServerNodeData>>) {
  const { server: s, focused } = data;
  const leader = isMetaLeader(s.info.name, s.stats);
  const accent = leader ? LEADER_COLOR : SERVER_COLOR;
  const js = s.stats.jetstream;
  const api = js?.stats?.api;
  return (
    <div
      data-testid="graph-server"
      data-name={s.info.name}
      data-focused={focused}
      className="flex h-[220px] w-[180px] flex-col gap-1.5 rounded-xl bg-panel p-2.5 text-xs shadow"
      style={focused ? { border: `2px solid ${accent}`, boxShadow: `0 0 0 4px ${accent}33` } : { border: "1px solid var(--border)" }}
    >
      <Handle type="target" position={Position.Top} />
      <div className="flex items-center gap-1 truncate font-semibold">
        {leader ? (
          <IconCrown width={14} height={14} className="shrink-0" style={{ color: accent }} role="img" aria-label="JetStream Meta Leader" />
        ) : (
          <span style={{ color: accent }}>●</span>
        )}
        <span className="truncate">{s.info.name}</span>
      </div>
      <div className="flex gap-2 text-muted">
        <span>CPU: {s.stats.cpu ?? 0}%</span>
        <span>Mem: {graphBytes(s.stats.mem)}</span>
      </div>
      <div className="flex flex-wrap gap-1">
        {js && <Badge tip="JetStream Enabled">JS</Badge>}
        <Badge>Routes: {s.stats.routes?.length ?? 0}</Badge>
        <Badge>GW In: {inboundGatewayCount(s)}</Badge>
        <Badge>GW Out: {outboundGatewayCount(s)}</Badge>
        <Badge>Subs: {s.stats.subscriptions ?? 0}</Badge>
        <Badge>Conns: {s.stats.connections ?? 0}</Badge>
        <Badge>Slow: {s.stats.slow_consumers ?? 0}</Badge>
        {api && <Badge tip={`JS API errors: ${api.errors}`}>JS API: {compactNumber(api.total)}</Badge>}
      </div>
      {js?.stats?.memory !== undefined && js.config?.max_memory !== undefined && (
        <Bar label="JS Mem" used={js.stats.memory} max={js.config.max_memory} tip="JetStream Memory Storage: " />
      )}
      {js?.stats?.storage !== undefined && js.config?.max_storage !== undefined && (
        <Bar label="JS File" used={js.stats.storage} max={js.config.max_storage} tip="JetStream File Storage: " />
      )}
      <Handle type="source" position={Position.Bottom} />
    </div>
  );
}

export function LeafGroup({ data }: NodeProps<Node<LeafNodeData>>) {
  return (
    <div
      data-testid="graph-leaf"
      className="flex h-14 w-14 flex-col items-center justify-center rounded-full border-2 border-green-500 bg-panel text-xs"
    >
      <Handle type="target" position={Position.Top} />
      <IconLeaf width={14} height={14} className="text-green-500" role="img" aria-label="Leaf nodes" />
      <span className="font-semibold">{leafCount(data.server)}</span>
    </div>
  );
}

export function ClusterTitle({ data }: NodeProps<Node<TitleNodeData>>) {
  return (
    <div className="flex items-center gap-1 bg-transparent px-1 text-xs font-semibold text-accent" data-testid="graph-cluster">
      <IconLink width={12} height={12} aria-hidden />
      {data.cluster}
    </div>
  );
}

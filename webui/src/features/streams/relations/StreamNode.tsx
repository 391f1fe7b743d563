import { Handle, Position, type Node, type NodeProps } from "@xyflow/react";
import { IconAlert, IconLock, IconMirror } from "@/components/icons";
import { cn, Tooltip } from "@/components/ui";
import type { GraphNode } from "./graph";
import { nodeBadges } from "./nodeBadges";

export type StreamFlowNode = Node<{ node: GraphNode; horizontal: boolean }, "stream">;

// One stream of the relations graph.
export function StreamNode({ data }: NodeProps<StreamFlowNode>) {
  const { node, horizontal } = data;
  const central = node.relation === "central";
  const config = node.stream?.config;
  const bucket = (config?.name ?? node.id).startsWith("KV_");
  const name = config?.name ? (bucket ? config.name.slice(3) : config.name) : bucket ? "Unknown KV" : "Unknown";
  return (
    <div
      data-testid="relation-node"
      className={cn(
        "flex flex-col gap-2 rounded-lg border-2 bg-panel p-3 text-sm shadow",
        node.notFound ? "border-red-500" : central ? "border-accent" : "border-border",
      )}
      style={{ width: central ? 336 : 300, minHeight: central ? 154 : 140 }}
    >
      <Handle type="target" position={horizontal ? Position.Left : Position.Top} className="opacity-0" />
      <div className="flex items-center gap-1 font-semibold">
        {name}
        {config?.sealed && (
          <Tooltip content="Sealed">
            <IconLock width={12} height={12} aria-label="Sealed" />
          </Tooltip>
        )}
        {config?.mirror?.name && (
          <Tooltip content="Mirror">
            <IconMirror width={12} height={12} aria-label="Mirror" />
          </Tooltip>
        )}
        {node.notFound && <IconAlert width={12} height={12} className="text-danger" aria-label="Not found" />}
      </div>
      {node.notFound ? (
        <div className="text-danger">Stream not found</div>
      ) : (
        <div className="flex flex-wrap gap-1 text-xs">
          {node.stream &&
            nodeBadges(node.stream, bucket).map((b) =>
              b.tip ? (
                <Tooltip key={b.text} content={<span className="whitespace-pre-line">{b.tip}</span>}>
                  <span className="rounded bg-raised px-1.5">{b.text}</span>
                </Tooltip>
              ) : (
                <span key={b.text} className="rounded bg-raised px-1.5">
                  {b.text}
                </span>
              ),
            )}
        </div>
      )}
      <Handle type="source" position={horizontal ? Position.Right : Position.Bottom} className="opacity-0" />
    </div>
  );
}

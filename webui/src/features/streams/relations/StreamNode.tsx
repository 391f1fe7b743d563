import { Handle, Position, type Node, type NodeProps } from "@xyflow/react";
import { cn } from "@/components/ui";
import type { GraphNode } from "./graph";

export type StreamFlowNode = Node<{ node: GraphNode; horizontal: boolean }, "stream">;

const plural = (n: number, word: string) => `${n.toLocaleString()} ${word}${n === 1 ? "" : "s"}`;

// One stream of the relations graph.
export function StreamNode({ data }: NodeProps<StreamFlowNode>) {
  const { node, horizontal } = data;
  const central = node.relation === "central";
  const config = node.stream?.config;
  const name = config?.name ?? "Unknown";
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
        {config?.sealed && <span aria-label="Sealed" className="rounded bg-raised px-1 text-xs">Sealed</span>}
        {config?.mirror?.name && <span aria-label="Mirror" className="rounded bg-raised px-1 text-xs">M</span>}
        {node.notFound && <span aria-label="Not found" className="text-danger">!</span>}
      </div>
      {node.notFound ? (
        <div className="text-danger">Stream not found</div>
      ) : (
        <div className="flex flex-wrap gap-1 text-xs">
          <span className="rounded bg-raised px-1.5">{plural(node.stream?.state?.messages ?? 0, "Msg")}</span>
          <span className="rounded bg-raised px-1.5">{plural(config?.subjects?.length ?? 0, "Subject")}</span>
          {config?.storage && <span className="rounded bg-raised px-1.5">{config.storage}</span>}
        </div>
      )}
      <Handle type="source" position={horizontal ? Position.Right : Position.Bottom} className="opacity-0" />
    </div>
  );
}

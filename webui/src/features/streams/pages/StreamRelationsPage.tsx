import {
  Background,
  BackgroundVariant,
  Controls,
  MarkerType,
  ReactFlow,
  ReactFlowProvider,
  useNodesInitialized,
  useReactFlow,
  type NodeChangeset,
  type FitViewOptions,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { RefreshButton } from "@/components/RefreshButton";
import { Alert, Button, CenteredSpinner } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { buildGraph, layoutGraph, type RelationNode } from "../relations/graph";
import { tabForNode } from "../relations/nodeTab";
import { RelationEdge, type RelationFlowEdge } from "../relations/RelationEdge";
import { StreamNode, type StreamFlowNode } from "../relations/StreamNode";
import { useStreamRelations } from "../api";

const NODE_TYPES = { stream: StreamNode };
const EDGE_TYPES = { relation: RelationEdge };
type Positions = Record<string, { x: number; y: number }>;

// The fitted view keeps clear of what lies over the graph: the controls at the
// top, the legend at the bottom and the zoom buttons at the bottom left.
const FIT_PADDING: FitViewOptions["padding"] = { top: "72px", bottom: "56px", left: "64px", right: "5%" };

// Fits the view to the graph once, the first time its nodes have their sizes
// and the central node is among them.
function useFitOnce(nodes: StreamFlowNode[]) {
  const flow = useReactFlow();
  const initialized = useNodesInitialized();
  const fitted = useRef(false);
  const hasCentral = nodes.some((n) => n.data.node.relation === "central");
  useEffect(() => {
    if (fitted.current || !initialized || !hasCentral) return;
    fitted.current = true;
    void flow.fitView({ padding: FIT_PADDING, duration: 300 });
  }, [flow, initialized, hasCentral]);
}

// Who the graph is about: the tab's stream, or a bucket's backing stream.
interface GraphSubject {
  stream?: string;
}

function RelationsGraph({ stream }: GraphSubject) {
  const ctx = useTabContext();
  const { openTab } = useTabActions();
  const { params, setParams } = useTabParams();
  const [depth, setDepth] = useState(3);
  const useCache = params.useCache !== false;
  const direction = params.layoutDirection === "LR" ? "LR" : "TB";
  const dragged = (params.nodePositions as Positions | undefined) ?? {};
  const relations = useStreamRelations(ctx.connectionID, stream ?? ctx.routeInstanceId, { maxDepth: depth, disableCache: !useCache });
  const graph = useMemo(() => buildGraph((relations.data as { root_node?: RelationNode } | undefined)?.root_node), [relations.data]);
  const computed = useMemo(() => layoutGraph(graph.nodes, graph.edges, direction), [graph, direction]);
  const [nodes, setNodes] = useState<StreamFlowNode[]>([]);
  const draggedText = JSON.stringify(dragged);

  // Nodes are rebuilt when the graph, the direction or the dragged positions
  // change; between those the diagram moves them itself. A node already shown
  // keeps what the diagram measured of it: without its size it would be
  // measured anew, and its edges, with any details open on them, would be
  // drawn anew after every refresh. A node being dragged stays under the pointer.
  // A new direction moves the handles: every node is measured anew then.
  const [builtFrom, setBuiltFrom] = useState<{ graph: unknown; direction: string; draggedText: string }>();
  if (builtFrom?.graph !== graph || builtFrom.direction !== direction || builtFrom.draggedText !== draggedText) {
    const sameDirection = builtFrom?.direction === direction;
    setBuiltFrom({ graph, direction, draggedText });
    setNodes((shown) => {
      const byId = new Map(sameDirection ? shown.map((n) => [n.id, n]) : []);
      return graph.nodes.map((n) => {
        const old = byId.get(n.id);
        const position = old?.dragging ? old.position : (dragged[n.id] ?? computed[n.id]);
        const data = { node: n, horizontal: direction === "LR" };
        return old ? { ...old, position, data } : { id: n.id, type: "stream", position, data };
      });
    });
  }

  const edges: RelationFlowEdge[] = graph.edges.map((e) => {
    const marker = { type: MarkerType.ArrowClosed, color: e.color };
    return {
      id: e.id,
      type: "relation",
      source: e.source,
      target: e.target,
      data: { label: e.label, details: e.details, color: e.color, reversed: e.reversed, broken: e.broken },
      style: { stroke: e.color, strokeWidth: 2, opacity: 0.4 },
      ...(e.reversed ? { markerStart: marker } : { markerEnd: marker }),
    };
  });

  useFitOnce(nodes);

  const onNodesChange = (changes: NodeChangeset<StreamFlowNode>) => {
    setNodes((ns) => changes.applyTo(ns));
    for (const c of changes.getByType("position")) {
      if (c.position && c.dragging === false) {
        const { x, y } = c.position;
        setParams((p) => ({ ...p, nodePositions: { ...((p.nodePositions as Positions | undefined) ?? {}), [c.id]: { x, y } } }));
      }
    }
  };
  const switchLayout = () => setParams((p) => ({ ...p, layoutDirection: direction === "TB" ? "LR" : "TB", nodePositions: {} }));

  if (relations.isLoading) return <CenteredSpinner />;
  if (relations.isError && !relations.data) {
    return (
      <div className="p-4">
        <Alert variant="destructive" title="Failed to load stream relations">
          {errorMessage(relations.error, "")}
          <div className="mt-2">
            <Button size="sm" onClick={() => void relations.refetch()}>
              Retry
            </Button>
          </div>
        </Alert>
      </div>
    );
  }
  return (
    <div className="relative h-full" data-testid="relations-graph">
      <HotkeyBinding hotkey="Meta+L" description="Switch layout" onPress={switchLayout} />
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        edgeTypes={EDGE_TYPES}
        onNodesChange={onNodesChange}
        onNodeClick={(_, n) => openTab(tabForNode(n.id))}
        minZoom={0.1}
        maxZoom={4}
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} />
        <Controls showInteractive={false} />
      </ReactFlow>
      <div className="absolute bottom-3 right-3 flex items-center gap-3 rounded-md border border-border bg-panel px-3 py-1.5 text-xs shadow" data-testid="relations-legend">
        {LEGEND.map(([label, color]) => (
          <span key={label} className="flex items-center gap-1">
            <span className="inline-block h-0.5 w-4" style={{ background: color }} aria-hidden />
            {label}
          </span>
        ))}
      </div>
      <div className="absolute right-3 top-3 flex items-center gap-3 rounded-md border border-border bg-panel px-3 py-2 text-sm shadow" data-testid="relations-controls">
        <label className="flex items-center gap-1">
          Depth:
          <select className="rounded border border-border bg-panel" value={depth} onChange={(e) => setDepth(Number(e.target.value))}>
            {[1, 2, 3, 4, 5].map((d) => (
              <option key={d}>{d}</option>
            ))}
          </select>
        </label>
        <Button size="sm" variant="ghost" onClick={switchLayout} title={`Switch to ${direction === "TB" ? "Horizontal" : "Vertical"} layout`}>
          {direction === "TB" ? "Horizontal" : "Vertical"}
        </Button>
        <label className="flex items-center gap-1">
          Cache:
          <input type="checkbox" checked={useCache} onChange={(e) => setParams((p) => ({ ...p, useCache: e.target.checked }))} />
        </label>
        <RefreshButton queries={[relations]} defaultMode="2" />
      </div>
    </div>
  );
}

const LEGEND: [string, string][] = [
  ["Source", "#ea580c"],
  ["Mirror", "#2563eb"],
  ["Republish", "#7c3aed"],
];

export default function StreamRelationsPage(subject: GraphSubject) {
  return (
    <ReactFlowProvider>
      <RelationsGraph {...subject} />
    </ReactFlowProvider>
  );
}

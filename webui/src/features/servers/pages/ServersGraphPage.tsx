import {
  Background,
  BackgroundVariant,
  Controls,
  Panel,
  ReactFlow,
  ReactFlowProvider,
  useReactFlow,
  type Edge,
  type Node,
  type NodeChangeset,
  type Viewport,
  type FitViewOptions,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { useAtomValue } from "jotai";
import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { ErrorNotice } from "@/components/ErrorNotice";
import { IconLeaf } from "@/components/icons";
import { CenteredSpinner } from "@/components/ui";
import { useDebouncedCallback } from "@/lib/useDebounced";
import type { Params } from "@/workspace/model";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { sysConnectionConfiguredAtom } from "@/state/atoms";
import { useServers } from "../api";
import { SystemAccountRequired } from "../components/Notices";
import { RefreshButton, type RefreshableQuery } from "@/components/RefreshButton";
import { buildEdges, EDGE_COLORS, type EdgeSwitches, type GraphEdge } from "../graph/edges";
import "../graph/graph.css";
import { ClusterTitle, LeafGroup, ServerCard } from "../graph/GraphNodes";
import { layoutNodes, type GraphNode, type XY } from "../graph/layout";
import type { Server } from "../types";
import { useWidth } from "./useWidth";

const NODE_TYPES = { server: ServerCard, leaf: LeafGroup, clusterTitle: ClusterTitle };
const CLICK_AFTER_DRAG_MS = 100;
const VIEWPORT_THROTTLE_MS = 200;
const VIEWPORT_WRITE_DELAY_MS = 500;

interface GraphParams extends EdgeSwitches {
  focusedServerId?: string;
  panelExpanded: boolean;
  viewport?: Viewport;
  nodePositions: Record<string, XY>;
}

function graphParams(p: Params): GraphParams {
  const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
  return {
    showRoutes: bool(p.showRoutes, false),
    showGatewayOut: bool(p.showGatewayOut, true),
    showGatewayIn: bool(p.showGatewayIn, true),
    focusedServerId: typeof p.focusedServerId === "string" ? p.focusedServerId : undefined,
    panelExpanded: bool(p.panelExpanded, true),
    viewport: p.viewport && typeof p.viewport === "object" ? (p.viewport as unknown as Viewport) : undefined,
    nodePositions: p.nodePositions && typeof p.nodePositions === "object" ? (p.nodePositions as unknown as Record<string, XY>) : {},
  };
}

function toFlowNode(n: GraphNode, gp: GraphParams, useStored: boolean): Node {
  const position = (useStored && gp.nodePositions[n.id]) || n.position;
  switch (n.type) {
    case "group":
      return {
        id: n.id,
        type: "group",
        position,
        draggable: false,
        selectable: false,
        zIndex: -1,
        data: {},
        style: {
          width: n.width,
          height: n.height,
          background: "color-mix(in srgb, var(--accent) 2%, transparent)",
          border: "1px solid color-mix(in srgb, var(--accent) 20%, transparent)",
          borderRadius: 16,
        },
      };
    case "clusterTitle":
      return {
        id: n.id,
        type: "clusterTitle",
        position: n.position,
        parentId: n.parentId,
        data: { cluster: n.cluster },
        draggable: false,
        selectable: false,
        connectable: false,
        focusable: false,
        deletable: false,
      };
    case "server":
      return {
        id: n.id,
        type: "server",
        position,
        data: { server: n.server, focused: gp.focusedServerId === n.id },
        ...(n.parentId ? { parentId: n.parentId, extent: "parent" as const } : {}),
      };
    case "leaf":
      return { id: n.id, type: "leaf", position, data: { server: n.server } };
  }
}

const EDGE_DASH: Record<GraphEdge["kind"], string | undefined> = { route: undefined, gatewayOut: "5,5", gatewayIn: "5,5", leaf: undefined };

function toFlowEdge(e: GraphEdge): Edge {
  return {
    id: e.id,
    source: e.source,
    target: e.target,
    animated: e.animated,
    interactionWidth: 20,
    zIndex: -1,
    style: { stroke: EDGE_COLORS[e.kind], strokeWidth: e.strokeWidth, strokeDasharray: EDGE_DASH[e.kind], opacity: e.opacity },
  };
}

// The legend shows in a page at least this wide.
const LEGEND_MIN_WIDTH = 700;

// The fitted view keeps clear of what lies over the diagram: the controls at
// the top left, the zoom buttons at the bottom left, the legend at the bottom
// right.
const fitPadding = (legend: boolean): FitViewOptions["padding"] => ({ top: "32px", left: "136px", right: "5%", bottom: legend ? "104px" : "56px" });

function Legend() {
  const item = (color: string, label: React.ReactNode, dashed?: boolean) => (
    <div className="flex items-center gap-2">
      <svg width="24" height="6">
        <line x1="0" y1="3" x2="24" y2="3" stroke={color} strokeWidth="2" strokeDasharray={dashed ? "5,5" : undefined} />
      </svg>
      {label}
    </div>
  );
  return (
    <div className="flex flex-col gap-1 rounded-md border border-border bg-panel p-2 text-xs" data-testid="graph-legend">
      {item(EDGE_COLORS.route, "Routes (intra-cluster)")}
      {item(EDGE_COLORS.gatewayOut, "Gateway Outbound", true)}
      {item(EDGE_COLORS.gatewayIn, "Gateway Inbound", true)}
      {item(
        EDGE_COLORS.leaf,
        <span className="flex items-center gap-1">
          <IconLeaf width={12} height={12} className="text-green-500" aria-hidden /> Leaf Connections
        </span>,
      )}
    </div>
  );
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-center justify-between gap-3 text-xs">
      {label}
      <input type="checkbox" role="switch" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}

function Graph({ servers, queries }: { servers: Server[]; queries: RefreshableQuery[] }) {
  const ctx = useTabContext();
  const { setParams } = useTabActions();
  const gp = graphParams(ctx.activeChildRoute.params ?? {});
  const flow = useReactFlow();
  const [ref, width] = useWidth<HTMLDivElement>();
  const shownOnce = useRef(false);
  const layout = useMemo(() => layoutNodes(servers), [servers]);
  const [nodes, setNodes] = useState<Node[]>([]);
  const positions = gp.nodePositions;
  const focused = gp.focusedServerId;
  // A node already shown keeps its place and what the diagram measured of it;
  // new nodes take a dragged position from the params, else the computed one.
  const rebuild = useEffectEvent(() => {
    const current = { ...gp, nodePositions: positions, focusedServerId: focused };
    const useStored = shownOnce.current || Object.keys(positions).length > 0;
    setNodes((shown) => {
      const byId = new Map(shown.map((n) => [n.id, n]));
      return layout.map((n) => {
        const fresh = toFlowNode(n, current, useStored);
        const old = byId.get(n.id);
        return old ? { ...old, data: fresh.data, style: fresh.style } : fresh;
      });
    });
    shownOnce.current = true;
  });
  useEffect(() => rebuild(), [layout, focused]);

  const edges = useMemo(
    () => buildEdges(servers, gp, focused).map(toFlowEdge),
    [servers, gp.showRoutes, gp.showGatewayIn, gp.showGatewayOut, focused], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const set = useCallback((patch: Params) => setParams((p) => ({ ...p, ...patch })), [setParams]);

  const lastDragEnd = useRef(0);
  const onNodesChange = useCallback(
    (changes: NodeChangeset<Node>) => {
      setNodes((ns) => changes.applyTo(ns));
      const moved: Record<string, Params> = {};
      for (const c of changes.getByType("position")) {
        if (c.position) moved[c.id] = { x: c.position.x, y: c.position.y };
        if (c.dragging === false) lastDragEnd.current = Date.now();
      }
      if (Object.keys(moved).length) setParams((p) => ({ ...p, nodePositions: { ...(p.nodePositions as Params), ...moved } }));
    },
    [setParams],
  );

  // The view comes back where it was; a first view shows every node.
  const viewportRestored = useRef(false);
  useEffect(() => {
    if (viewportRestored.current || nodes.length === 0) return;
    viewportRestored.current = true;
    if (gp.viewport) void flow.setViewport(gp.viewport);
    else requestAnimationFrame(() => void flow.fitView({ padding: fitPadding(width >= LEGEND_MIN_WIDTH), maxZoom: 1.2, duration: 0 }));
  }, [nodes.length]); // eslint-disable-line react-hooks/exhaustive-deps

  // The latest view is written a while after the moves, rescheduled at most
  // once per throttle period.
  const pendingViewport = useRef<{ vp?: Viewport; last: number }>({ last: 0 });
  const writeViewport = useDebouncedCallback(() => {
    const v = pendingViewport.current.vp;
    if (!v || (v.x === 0 && v.y === 0 && v.zoom === 1)) return;
    set({ viewport: { x: v.x, y: v.y, zoom: v.zoom } });
  }, VIEWPORT_WRITE_DELAY_MS, "flush");
  const onMove = useCallback(
    (_: unknown, vp: Viewport) => {
      const pending = pendingViewport.current;
      pending.vp = vp;
      const now = Date.now();
      if (now - pending.last < VIEWPORT_THROTTLE_MS) return;
      pending.last = now;
      writeViewport();
    },
    [writeViewport],
  );

  return (
    <div ref={ref} className="servers-graph h-full w-full" data-testid="servers-graph">
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        onNodesChange={onNodesChange}
        onNodeClick={(_, node) => {
          if (node.type !== "server" || Date.now() - lastDragEnd.current < CLICK_AFTER_DRAG_MS) return;
          set({ focusedServerId: focused === node.id ? null : node.id });
        }}
        onPaneClick={() => focused && set({ focusedServerId: null })}
        onMove={onMove}
        minZoom={0.3}
        maxZoom={2}
        selectionOnDrag={false}
        nodesConnectable={false}
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} />
        <Controls showInteractive={false} />
        <Panel position="top-left">
          <div className="flex flex-col gap-2 rounded-md border border-border bg-panel p-2 text-xs shadow">
            <button className="text-left font-semibold" onClick={() => set({ panelExpanded: !gp.panelExpanded })} aria-expanded={gp.panelExpanded}>
              {gp.panelExpanded ? "▾" : "▸"} Controls
            </button>
            <div
              className="flex flex-col gap-2 overflow-hidden transition-all duration-200"
              style={{ maxHeight: gp.panelExpanded ? 240 : 0, opacity: gp.panelExpanded ? 1 : 0 }}
            >
              <RefreshButton queries={queries} defaultMode="2" />
              <Switch label="Routes" checked={gp.showRoutes} onChange={(v) => set({ showRoutes: v })} />
              <Switch label="GW Out" checked={gp.showGatewayOut} onChange={(v) => set({ showGatewayOut: v })} />
              <Switch label="GW In" checked={gp.showGatewayIn} onChange={(v) => set({ showGatewayIn: v })} />
              {focused && (
                <button className="text-left text-accent" onClick={() => set({ focusedServerId: null })}>
                  Focus: Active (click to clear)
                </button>
              )}
            </div>
          </div>
        </Panel>
        {width >= LEGEND_MIN_WIDTH && (
          <Panel position="bottom-right">
            <Legend />
          </Panel>
        )}
      </ReactFlow>
    </div>
  );
}

export default function ServersGraphPage() {
  const ctx = useTabContext();
  const sys = useAtomValue(sysConnectionConfiguredAtom);
  const servers = useServers(ctx.connectionID);
  if (!sys) return <SystemAccountRequired />;
  if (servers.isError && !servers.data) return <ErrorNotice text={errorMessage(servers.error, "Failed to load server details")} />;
  if (!servers.data) return <CenteredSpinner debounce />;
  return (
    <ReactFlowProvider>
      <Graph servers={servers.data} queries={[servers]} />
    </ReactFlowProvider>
  );
}

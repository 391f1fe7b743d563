import dagre from "@dagrejs/dagre";
import type { StreamDTO } from "@/api/types";

export interface RelationNode {
  stream?: StreamDTO | null;
  not_found?: boolean;
  my_source_streams?: RelationNode[] | null;
  mirrors_that_mirror_me?: RelationNode[] | null;
  streams_that_source_me?: RelationNode[] | null;
  my_republish_target_streams?: RelationNode[] | null;
  streams_that_republish_to_me?: RelationNode[] | null;
  my_mirror_source?: RelationNode | null;
  matched_subjects?: { source: string; target: string }[] | null;
  source_config?: EdgeSourceConfig | null;
  mirror_config?: EdgeSourceConfig | null;
}

export interface EdgeSourceConfig {
  name?: string;
  filter_subject?: string;
  opt_start_seq?: number;
  opt_start_time?: string;
  subject_transforms?: { src: string; dest: string }[] | null;
  external?: { api?: string; deliver?: string } | null;
}

// What the info button of an edge's label shows.
export type EdgeDetails =
  | { kind: "republish"; matched: { source: string; target: string }[] }
  | { kind: "source" | "mirror"; config?: EdgeSourceConfig | null };

export interface GraphNode {
  id: string;
  relation: string;
  notFound: boolean;
  stream?: StreamDTO | null;
}

export interface GraphEdge {
  id: string;
  source: string;
  target: string;
  relation: string;
  label: string;
  color: string;
  // Messages flow from target to source for these relations.
  reversed: boolean;
  // An end of the edge is a stream that was not found.
  broken: boolean;
  details?: EdgeDetails;
}

function edgeDetails(label: string, n: RelationNode): EdgeDetails | undefined {
  if (label === "Republish") return { kind: "republish", matched: n.matched_subjects ?? [] };
  if (label === "Source") return { kind: "source", config: n.source_config };
  if (label === "Mirror") return { kind: "mirror", config: n.mirror_config };
  return undefined;
}

type ChildKey = Exclude<keyof RelationNode, "stream" | "not_found" | "matched_subjects" | "source_config" | "mirror_config">;

const CHILDREN: [ChildKey, string][] = [
  ["my_source_streams", "my_source"],
  ["mirrors_that_mirror_me", "mirrors_me"],
  ["streams_that_source_me", "sourced_by_me"],
  ["my_republish_target_streams", "my_republish_target"],
  ["streams_that_republish_to_me", "republished_by_me"],
  ["my_mirror_source", "my_mirror_source"],
];

const LABELS: Record<string, string> = {
  my_source: "Source",
  sourced_by_me: "Source",
  mirrors_me: "Mirror",
  my_mirror_source: "Mirror",
  my_republish_target: "Republish",
  republished_by_me: "Republish",
};

const COLORS: Record<string, string> = { Source: "#ea580c", Mirror: "#2563eb", Republish: "#7c3aed" };
const REVERSED = new Set(["my_source", "my_mirror_source", "republished_by_me"]);

// The nodes and edges of a relations answer, depth first from the root; a
// stream named twice is one node, and each relation one edge. A node without a
// name is its own node, numbered in the order of the walk (a dot is in no stream
// name), so the same answer always gives the same graph.
export function buildGraph(root: RelationNode | null | undefined): { nodes: GraphNode[]; edges: GraphEdge[] } {
  const nodes = new Map<string, GraphNode>();
  const edges = new Map<string, GraphEdge>();
  let unnamed = 0;
  const visit = (n: RelationNode, relation: string, parent?: GraphNode) => {
    const id = n.stream?.config?.name || `unknown.${unnamed++}`;
    let node = nodes.get(id);
    const seen = !!node;
    if (!node) {
      node = { id, relation, notFound: !!n.not_found, stream: n.stream };
      nodes.set(id, node);
    }
    if (parent) {
      const edgeId = `${parent.id}-${id}-${relation}`;
      const label = LABELS[relation] ?? "";
      const notFound = parent.notFound || node.notFound;
      edges.set(edgeId, {
        id: edgeId,
        source: parent.id,
        target: id,
        relation,
        label,
        color: notFound ? "#ef4444" : (COLORS[label] ?? "#4b5563"),
        reversed: REVERSED.has(relation),
        broken: notFound,
        details: edgeDetails(label, n),
      });
    }
    if (seen) return;
    for (const [key, rel] of CHILDREN) {
      const value = n[key];
      const children = Array.isArray(value) ? value : value ? [value as RelationNode] : [];
      for (const child of children) visit(child, rel, node);
    }
  };
  if (root) visit(root, "central");
  return { nodes: [...nodes.values()], edges: [...edges.values()] };
}

export const NODE_WIDTH = 300;
export const NODE_HEIGHT = 120;

// Positions from a layered layout, top to bottom ("TB") or left to right ("LR").
export function layoutGraph(nodes: GraphNode[], edges: GraphEdge[], direction: "TB" | "LR") {
  const g = new dagre.graphlib.Graph();
  const ranksep = Math.round(direction === "TB" ? 100 * 1.3 : 100 * 2.2);
  const nodesep = Math.round(direction === "TB" ? 30 : 30 * 1.8);
  g.setGraph({ rankdir: direction, nodesep, edgesep: 10, ranksep });
  g.setDefaultEdgeLabel(() => ({}));
  for (const n of nodes) g.setNode(n.id, { width: NODE_WIDTH, height: NODE_HEIGHT });
  for (const e of edges) g.setEdge(e.source, e.target);
  dagre.layout(g);
  const positions: Record<string, { x: number; y: number }> = {};
  for (const n of nodes) {
    const p = g.node(n.id);
    positions[n.id] = { x: p.x - NODE_WIDTH / 2, y: p.y - NODE_HEIGHT / 2 };
  }
  return positions;
}

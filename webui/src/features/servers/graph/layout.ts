import type { Server } from "../types";

export const CARD_WIDTH = 180;
export const CELL_WIDTH = 200;
export const CELL_HEIGHT = 260;
export const MARGIN = 50;
export const FRAME_GAP = 40;
export const DEFAULT_GROUP = "default";

export interface XY {
  x: number;
  y: number;
}

export type GraphNode =
  | { id: string; type: "group"; position: XY; width: number; height: number; cluster: string }
  | { id: string; type: "clusterTitle"; position: XY; parentId: string; cluster: string }
  | { id: string; type: "server"; position: XY; parentId?: string; server: Server }
  | { id: string; type: "leaf"; position: XY; server: Server };

export const leafCount = (s: Server) => s.leafz?.leafnodes ?? 0;

function groups(servers: Server[]): [string, Server[]][] {
  const byCluster = new Map<string, Server[]>();
  for (const s of servers) {
    const name = s.info.cluster || DEFAULT_GROUP;
    byCluster.set(name, [...(byCluster.get(name) ?? []), s]);
  }
  return [...byCluster.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

// With more than one row, servers with leaf nodes go after those without, so
// their leaf nodes below the frame stay near them.
function ordered(members: Server[], rows: number): Server[] {
  if (rows <= 1) return members;
  return [...members.filter((s) => leafCount(s) === 0), ...members.filter((s) => leafCount(s) > 0)];
}

// One frame per cluster from left to right, servers two to a row inside it, and
// a leaf node under the frame for each server with leaf connections.
export function layoutNodes(servers: Server[]): GraphNode[] {
  const nodes: GraphNode[] = [];
  let cursor = MARGIN;
  for (const [cluster, members] of groups(servers)) {
    const rows = Math.ceil(members.length / 2);
    const width = Math.min(2, members.length) * CELL_WIDTH + 2 * MARGIN;
    const height = rows * CELL_HEIGHT + 2 * MARGIN;
    const framed = cluster !== DEFAULT_GROUP;
    const frameId = `cluster-${cluster}`;
    if (framed) {
      nodes.push({ id: frameId, type: "group", position: { x: cursor, y: MARGIN }, width, height, cluster });
      nodes.push({ id: `cluster-title-${cluster}`, type: "clusterTitle", position: { x: 12, y: -12 }, parentId: frameId, cluster });
    }
    ordered(members, rows).forEach((server, i) => {
      const row = Math.floor(i / 2);
      const column = i % 2;
      const position = { x: MARGIN + column * CELL_WIDTH, y: MARGIN + row * CELL_HEIGHT };
      nodes.push({ id: server.info.id, type: "server", position, server, ...(framed ? { parentId: frameId } : {}) });
      if (leafCount(server) > 0) {
        nodes.push({
          id: `leaf-${server.info.id}`,
          type: "leaf",
          position: { x: cursor + MARGIN + column * CELL_WIDTH + CARD_WIDTH / 2 - 30, y: MARGIN + height + FRAME_GAP },
          server,
        });
      }
    });
    cursor += width + FRAME_GAP;
  }
  return nodes;
}

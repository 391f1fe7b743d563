import type { StreamDTO } from "@/api/types";

export interface PeerInfo {
  name: string;
  current?: boolean;
  offline?: boolean;
  active?: number;
  active_string?: string;
  lag?: number;
}

export interface ClusterInfo {
  name?: string;
  leader?: string;
  replicas?: PeerInfo[] | null;
}

export const clusterOf = (s: StreamDTO | undefined) => s?.cluster as ClusterInfo | undefined;

export const followersOf = (s: StreamDTO | undefined): PeerInfo[] => clusterOf(s)?.replicas ?? [];

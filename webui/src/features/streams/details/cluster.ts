import type { StreamDTO } from "@/api/types";
import type { ClusterInfo, PeerInfo } from "../types";

export const clusterOf = (s: StreamDTO | undefined) => s?.cluster as ClusterInfo | undefined;

export const followersOf = (s: StreamDTO | undefined): PeerInfo[] => clusterOf(s)?.replicas ?? [];

// The backend's views of NATS server monitoring data, as the server routes send
// them. Members keep the server's own monitoring names. Counters and sizes
// that grow with the server's life are whole numbers (a bigint beyond 2^53 - 1).
import type { WholeNumber } from "@/lib/wholeNumber";

export interface DataStats {
  msgs: WholeNumber;
  bytes: WholeNumber;
}

export interface ServerInfo {
  name: string;
  host: string;
  id: string;
  cluster?: string;
  domain?: string;
  ver: string;
  tags?: string[];
  seq: number;
  jetstream: boolean;
  time: string;
}

export interface JetStreamApiStats {
  total: WholeNumber;
  errors: WholeNumber;
  inflight?: WholeNumber;
}

export interface JetStreamConfig {
  max_memory: WholeNumber;
  max_storage: WholeNumber;
  store_dir?: string;
  domain?: string;
  compress_ok?: boolean;
}

export interface JetStreamStats {
  memory: WholeNumber;
  storage: WholeNumber;
  reserved_memory: WholeNumber;
  reserved_storage: WholeNumber;
  accounts: number;
  ha_assets: number;
  api: JetStreamApiStats;
}

export interface PeerInfo {
  name: string;
  current: boolean;
  offline?: boolean;
  active: string;
  lag?: WholeNumber;
  peer: string;
}

export interface MetaClusterInfo {
  name?: string;
  leader?: string;
  peer?: string;
  replicas?: PeerInfo[];
  cluster_size: number;
}

export interface JetStreamVarz {
  config?: JetStreamConfig;
  stats?: JetStreamStats;
  meta?: MetaClusterInfo;
}

export interface RouteStat {
  rid: number;
  name?: string;
  sent: DataStats;
  received: DataStats;
  pending: WholeNumber;
}

export interface GatewayStat {
  gwid: number;
  name: string;
  sent: DataStats;
  received: DataStats;
  inbound_connections: number;
}

export interface ServerStats {
  start?: string;
  start_str?: string;
  mem?: WholeNumber;
  cores?: number;
  cpu?: number;
  connections?: number;
  total_connections?: WholeNumber;
  active_accounts?: number;
  subscriptions?: number;
  sent?: DataStats;
  received?: DataStats;
  slow_consumers?: WholeNumber;
  routes?: RouteStat[];
  gateways?: GatewayStat[];
  active_servers?: number;
  jetstream?: JetStreamVarz;
}

export interface ConnInfo {
  cid: number;
  ip: string;
  port: number;
  rtt?: string;
  uptime: string;
  pending_bytes: WholeNumber;
  in_msgs: WholeNumber;
  out_msgs: WholeNumber;
  in_bytes: WholeNumber;
  out_bytes: WholeNumber;
  subscriptions: number;
  name?: string;
}

export interface RemoteGateway {
  configured: boolean;
  connection?: ConnInfo;
}

export interface Gatewayz {
  server_id: string;
  now: string;
  name?: string;
  outbound_gateways: Record<string, RemoteGateway> | null;
  inbound_gateways: Record<string, RemoteGateway[]> | null;
}

export interface LeafInfo {
  name: string;
  is_spoke: boolean;
  account: string;
  ip: string;
  port: number;
  rtt?: string;
  in_msgs: WholeNumber;
  out_msgs: WholeNumber;
  in_bytes: WholeNumber;
  out_bytes: WholeNumber;
  subscriptions: number;
  compression?: string;
}

export interface Leafz {
  server_id: string;
  now: string;
  leafnodes: number;
  leafs: LeafInfo[] | null;
}

export interface Accountz {
  server_id: string;
  now: string;
  system_account?: string;
  accounts?: string[];
}

export interface Server {
  info: ServerInfo;
  stats: ServerStats;
  gatewayz: Gatewayz | null;
  leafz: Leafz | null;
  connz: null;
  rtt: string;
}

export interface Varz {
  server_id: string;
  rtt: string;
  server_name: string;
  version: string;
  host: string;
  port: number;
  max_connections: number;
  max_subscriptions?: number;
  max_payload: number;
  cluster: { name?: string };
  gateway: { gateways?: unknown[] };
  jetstream: JetStreamVarz;
  tls_timeout: number;
  write_deadline: string;
  start: string;
  mem: WholeNumber;
  cores: number;
  gomaxprocs: number;
  cpu: number;
  connections: number;
  total_connections: WholeNumber;
  routes?: number;
  leafnodes?: number;
  in_msgs: WholeNumber;
  out_msgs: WholeNumber;
  in_bytes: WholeNumber;
  out_bytes: WholeNumber;
  slow_consumers: WholeNumber;
  subscriptions?: number;
  config_load_time: string;
  tags?: string[];
  system_account?: string;
}

export interface RaftMember {
  connection_name: string;
  id: string;
  leader: boolean;
  current: boolean;
  online: boolean;
  active: WholeNumber;
  active_str: string;
  lag: WholeNumber;
}

import type { WholeNumber } from "@/lib/wholeNumber";

// One replica of a stream or consumer, as the server reports it.
export interface PeerInfo {
  name: string;
  current?: boolean;
  offline?: boolean;
  active?: WholeNumber;
  active_string?: string;
  lag?: WholeNumber;
}

export interface ClusterInfo {
  name?: string;
  leader?: string;
  replicas?: PeerInfo[] | null;
}

// A stream message as the backend sends it.
export interface MsgDTO {
  created: string;
  sequence: WholeNumber;
  subject: string;
  header?: Record<string, string[]> | null;
  data_len: number;
  data_str?: string;
  language?: string;
  transformed?: boolean;
  transform_error?: string;
}

// One answer of a fetch by sequence or by subject.
export interface MsgResultDTO {
  seq: string;
  msg?: MsgDTO | null;
  error?: string;
}

export interface LiveMessagesFrame {
  update_mode?: string;
  messages?: MsgDTO[] | null;
}

export interface LiveTrafficFrame {
  state?: { messages?: WholeNumber; bytes?: WholeNumber; consumer_count?: WholeNumber };
  msgs_per_second?: number;
  bytes_per_second?: number;
  cluster?: { name?: string } | null;
  // Why the counters stopped: the frame then holds the last state read.
  error?: string;
}

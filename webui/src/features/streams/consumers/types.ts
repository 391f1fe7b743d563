import type { WholeNumber } from "@/lib/wholeNumber";
import type { ClusterInfo } from "../types";

export interface ConsumerState {
  stream_name?: string;
  name?: string;
  created?: string;
  delivered?: { consumer_seq?: WholeNumber; stream_seq?: WholeNumber; last_active?: string };
  ack_floor?: { consumer_seq?: WholeNumber; stream_seq?: WholeNumber };
  num_ack_pending?: WholeNumber;
  num_redelivered?: WholeNumber;
  num_waiting?: WholeNumber;
  num_pending?: WholeNumber;
  cluster?: ClusterInfo;
}

// A consumer as the backend sends it: policies as display words, durations in
// nanoseconds.
export interface ConsumerDTO {
  mode?: string;
  config: Record<string, unknown> & {
    name?: string;
    durable_name?: string;
    description?: string;
    ack_policy?: string;
    deliver_policy?: string;
    filter_subject?: string;
    filter_subjects?: string[] | null;
    opt_start_seq?: WholeNumber;
    opt_start_time?: string;
    paused_until?: string;
    metadata?: Record<string, string> | null;
  };
  state?: ConsumerState;
}

// Paused when `paused_until` is set and still ahead.
export function pausedUntil(c: ConsumerDTO, now = Date.now()): Date | undefined {
  const text = c.config.paused_until;
  if (!text) return undefined;
  const at = new Date(text);
  return at.getTime() > now ? at : undefined;
}

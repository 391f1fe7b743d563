export interface ConsumerDTO {
  mode?: string;
  config: Record<string, unknown> & { name?: string; durable_name?: string; ack_policy?: string; deliver_policy?: string };
  num_pending?: number;
  num_ack_pending?: number;
  num_waiting?: number;
  num_redelivered?: number;
  [key: string]: unknown;
}

// The account information answer and what the account page computes from it.
import { formatBytes } from "@/lib/notation/byteSize";
import { approximate, type WholeNumber } from "@/lib/wholeNumber";

export interface Limits {
  max_streams: number;
  max_consumers: number;
  max_storage: WholeNumber;
  max_memory: WholeNumber;
  storage_max_stream_bytes: WholeNumber;
  memory_max_stream_bytes: WholeNumber;
  max_bytes_required: boolean;
  max_ack_pending: number;
}

export interface Tier {
  streams: number;
  consumers: number;
  storage: WholeNumber;
  memory: WholeNumber;
  limits: Limits;
}

export interface Permission {
  allow?: string[] | null;
  deny?: string[] | null;
}

export interface AccountInfoDTO {
  user_info?: { account?: string; user_id?: string; expires?: string | null; permissions?: { publish?: Permission; subscribe?: Permission } | null } | null;
  account_info?: { domain?: string; api?: { total: WholeNumber; errors: WholeNumber }; tier?: Tier; tiers?: Record<string, Tier> | null } | null;
  max_message_payload: number;
}

export interface Usage {
  text: string;
  percent?: number;
}

// Used against a limit; -1 is unlimited; the share has one decimal (0 for a 0 limit).
export function usage(used: WholeNumber, limit: WholeNumber, format: (n: WholeNumber) => string = String): Usage {
  if (limit === -1) return { text: `${format(used)} / unlimited` };
  const percent = limit === 0 ? 0 : (approximate(used) / approximate(limit)) * 100;
  return { text: `${format(used)} / ${format(limit)} (${percent.toFixed(1)}%)`, percent };
}

export const bytesOrUnlimited = (n: WholeNumber) => (n === -1 ? "unlimited" : formatBytes(n, 2));

export const payloadText = (n: number | undefined) => (n === undefined || n === -1 ? "---" : formatBytes(n, 1));

export interface PermissionRow {
  label: string;
  subjects: string[];
}

export function permissionRows(p: { publish?: Permission; subscribe?: Permission } | null | undefined): PermissionRow[] {
  const rows: PermissionRow[] = [
    { label: "Publish: Allow", subjects: p?.publish?.allow ?? [] },
    { label: "Publish: Deny", subjects: p?.publish?.deny ?? [] },
    { label: "Subscribe: Allow", subjects: p?.subscribe?.allow ?? [] },
    { label: "Subscribe: Deny", subjects: p?.subscribe?.deny ?? [] },
  ];
  return rows.filter((r) => r.subjects.length > 0).map((r) => ({ ...r, subjects: [...r.subjects].sort() }));
}

// The tiers to show: one hidden tab with `tier` without `tiers`, else one per key.
export function tierTabs(info: AccountInfoDTO["account_info"]): { name: string; tier: Tier }[] {
  if (!info) return [];
  if (info.tiers && Object.keys(info.tiers).length > 0) return Object.entries(info.tiers).map(([name, tier]) => ({ name, tier }));
  return info.tier ? [{ name: "", tier: info.tier }] : [];
}

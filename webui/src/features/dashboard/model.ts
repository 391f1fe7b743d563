import type { ActiveConnectionDetailsDTO } from "@/features/connections/types";

export type OverviewRow = [label: string, value: string | undefined];

// What the dashboard tells of the server the work side is connected to; unknown
// values stay undefined.
export function overviewRows(status: ActiveConnectionDetailsDTO | null | undefined): OverviewRow[] {
  const js = status?.jetstream_enabled;
  return [
    ["Server", status?.connected_url_redacted],
    ["Server name", status?.connected_server_name],
    ["Version", status?.connected_server_version],
    ["JetStream", js == null ? undefined : js ? "enabled" : "disabled"],
  ];
}

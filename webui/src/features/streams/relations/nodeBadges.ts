import type { StreamDTO } from "@/api/types";
import { formatBytes } from "@/lib/notation/byteSize";
import { formatNumber } from "@/lib/locale";
import type { WholeNumber } from "@/lib/wholeNumber";

export interface NodeBadge {
  text: string;
  // Shown on hover.
  tip?: string;
}

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const count = (n: WholeNumber, one: string, many: string) => `${formatNumber(n)} ${n === 1 ? one : many}`;

export function compressionText(c: string | undefined): string {
  if (!c || c === "none") return "No Compression";
  return c === "s2" ? "S2 Compression" : `${capitalised(c)} Compression`;
}

// The badges of a stream's node: counts, size, replicas, storage and the rest.
export function nodeBadges(stream: StreamDTO, bucket: boolean): NodeBadge[] {
  const c = stream.config;
  const subjects = c.subjects ?? [];
  const tags = (c.placement as { tags?: string[] } | undefined)?.tags ?? [];
  const replicas = c.num_replicas ?? 1;
  const messages = stream.state?.messages ?? 0;
  const badges: NodeBadge[] = [
    { text: bucket ? count(messages, "Value", "Values") : count(messages, "Msg", "Msgs") },
    { text: count(subjects.length, "Subject", "Subjects"), tip: subjects.length ? subjects.join("\n") : "No subjects found" },
    { text: formatBytes(stream.state?.bytes ?? 0, 2) },
    { text: `R${replicas}`, tip: replicas === 1 ? "1 Replica" : `${replicas} Replicas` },
  ];
  if (c.storage) badges.push({ text: `${capitalised(c.storage)} Storage` });
  if (!bucket && typeof c.retention === "string") badges.push({ text: `${capitalised(c.retention)} Retention` });
  if (!bucket) badges.push({ text: count(stream.state?.consumer_count ?? 0, "Consumer", "Consumers") });
  const mirror = stream.mirror as { lag?: WholeNumber } | undefined;
  if (c.mirror?.name) badges.push({ text: `${formatNumber(mirror?.lag ?? 0)} Lag` });
  badges.push({ text: count(tags.length, "Tag", "Tags"), tip: tags.length ? tags.join("\n") : "No tags found" });
  badges.push({ text: compressionText(c.compression as string | undefined) });
  const cluster = (stream.cluster as { name?: string } | undefined)?.name;
  if (cluster) badges.push({ text: cluster });
  return badges;
}

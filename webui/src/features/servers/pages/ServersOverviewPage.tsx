import { ChildOutlet } from "@/features/workspace/ChildOutlet";
import { PageHeader } from "../components/PageHeader";

export const SERVERS_NAV: [string, string][] = [
  ["Overview", "list"],
  ["Graph", "graph"],
  ["Top", "top"],
  ["JetStream RAFT", "raft"],
];

export default function ServersOverviewPage() {
  return (
    <div className="flex h-full flex-col">
      <PageHeader items={SERVERS_NAV} />
      <div className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
    </div>
  );
}

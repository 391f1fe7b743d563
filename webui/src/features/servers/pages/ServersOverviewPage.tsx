import { ChildOutlet } from "@/workspace/ChildOutlet";
import { PageHeader } from "@/components/PageHeader";

const SERVERS_NAV = [
  { label: "Overview", route: "list" },
  { label: "Graph", route: "graph" },
  { label: "Top", route: "top" },
  { label: "JetStream RAFT", route: "raft" },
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

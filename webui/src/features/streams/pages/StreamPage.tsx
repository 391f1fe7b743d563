import { PageHeader } from "@/components/PageHeader";
import { ChildOutlet } from "@/features/workspace/ChildOutlet";

const STREAM_NAV = [
  { label: "Messages", route: "messages" },
  { label: "Config", route: "config" },
  { label: "Consumers", route: "consumers" },
  { label: "Relations", route: "relations" },
];

// The stream tab: its views, then the active one.
export default function StreamPage() {
  return (
    <div className="flex h-full flex-col">
      <PageHeader items={STREAM_NAV} />
      <div className="min-h-0 flex-1">
        <ChildOutlet />
      </div>
    </div>
  );
}

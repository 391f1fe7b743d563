import { PageHeader } from "@/components/PageHeader";
import { ChildOutlet } from "@/workspace/ChildOutlet";

const NAV = [
  { label: "Endpoints", route: "endpoints" },
  { label: "Metadata", route: "metadata" },
];

export default function MicroserviceInstanceDetailsPage() {
  return (
    <div className="flex h-full flex-col">
      <PageHeader items={NAV} />
      <div className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
    </div>
  );
}

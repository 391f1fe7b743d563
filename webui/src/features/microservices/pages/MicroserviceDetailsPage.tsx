import { PageHeader } from "@/components/PageHeader";
import { ChildOutlet } from "@/workspace/ChildOutlet";

export default function MicroserviceDetailsPage() {
  return (
    <div className="flex h-full flex-col">
      <PageHeader items={[{ label: "Instances", route: "instances" }]} />
      <div className="min-h-0 flex-1 overflow-auto">
        <ChildOutlet />
      </div>
    </div>
  );
}

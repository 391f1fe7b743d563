import { ChildOutlet } from "../ChildOutlet";

export default function DashboardPage() {
  return (
    <div className="h-full overflow-auto">
      <ChildOutlet />
    </div>
  );
}

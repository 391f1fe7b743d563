import { useRef } from "react";
import { ChildOutlet } from "@/workspace/ChildOutlet";
import { useScrollPosition } from "@/workspace/useScrollPosition";

export default function DashboardPage() {
  const scroller = useRef<HTMLDivElement>(null);
  useScrollPosition(scroller);
  return (
    <div ref={scroller} className="h-full overflow-auto">
      <ChildOutlet />
    </div>
  );
}

import { ChildOutlet } from "@/workspace/ChildOutlet";

// A parent page that shows only the tab's active child page, without a header.
export function DetailsOutlet() {
  return (
    <div className="h-full min-h-0 overflow-auto">
      <ChildOutlet />
    </div>
  );
}

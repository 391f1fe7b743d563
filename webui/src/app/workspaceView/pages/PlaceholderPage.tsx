import { useTabContext } from "@/workspace/TabContext";

// Shown for routes whose pages are not part of this build yet.
export default function PlaceholderPage() {
  const ctx = useTabContext();
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="rounded-xl border border-dashed border-border px-10 py-8 text-center">
        <div className="font-mono text-sm text-fg">
          {ctx.route}
          {ctx.routeInstanceId && <span className="text-muted"> · {ctx.routeInstanceId}</span>}
        </div>
        <div className="mt-1 text-xs text-muted">{ctx.activeChildRoute.route}</div>
      </div>
    </div>
  );
}

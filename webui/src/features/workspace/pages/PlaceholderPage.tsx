import { useTabContext } from "../TabContext";

export default function PlaceholderPage() {
  const ctx = useTabContext();
  return (
    <div className="flex h-full items-center justify-center p-8 text-muted">
      <div className="text-center">
        <div className="text-lg text-fg">{ctx.route}</div>
        <div className="text-sm">{ctx.activeChildRoute.route}</div>
      </div>
    </div>
  );
}

import { StreamRelationsPage } from "@/features/streams";
import { useTabContext } from "@/workspace/TabContext";

// The relations graph of the bucket's backing stream.
export default function KvRelationsPage() {
  const ctx = useTabContext();
  return <StreamRelationsPage stream={`KV_${ctx.routeInstanceId}`} />;
}

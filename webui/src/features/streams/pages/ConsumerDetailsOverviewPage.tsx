import { errorMessage } from "@/api/apiClient";
import { useConsumer } from "@/api/hooks/consumers";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { Alert, Button, CenteredSpinner } from "@/components/ui";
import { useTabContext } from "@/features/workspace/TabContext";
import type { ConsumerDTO } from "../consumers/types";
import { useConsumerTabs } from "../consumers/useConsumerTabs";

// One consumer's configuration and state, with Edit and Duplicate.
export default function ConsumerDetailsOverviewPage() {
  const ctx = useTabContext();
  const stream = (ctx.params.streamName as string | undefined) ?? "";
  const name = (ctx.activeChildRoute.params?.consumerName as string | undefined) ?? "";
  const consumer = useConsumer<ConsumerDTO>(ctx.connectionID, stream, name, {}, { retry: false });
  const { openForm } = useConsumerTabs(stream);
  if (!name) return null;
  if (consumer.isLoading) return <CenteredSpinner />;
  if (!consumer.data) return <Alert variant="destructive">{errorMessage(consumer.error, "Unknown error")}</Alert>;
  const c = consumer.data.config;
  return (
    <div className="flex flex-col gap-3 p-3">
      <div className="flex gap-2">
        <Button size="sm" onClick={() => openForm("edit", name)}>
          Edit
        </Button>
        <Button size="sm" onClick={() => openForm("duplicate", name)}>
          Duplicate
        </Button>
      </div>
      <InfoCard title="General Configuration">
        <InfoRow label="Name">{name}</InfoRow>
        <InfoRow label="Stream">{stream}</InfoRow>
        <InfoRow label="Type">{c.durable_name ? "Durable" : "Ephemeral"}</InfoRow>
        <InfoRow label="Mode">{consumer.data.mode ?? "---"}</InfoRow>
        <InfoRow label="Description">{(c.description as string | undefined) || "---"}</InfoRow>
        <InfoRow label="Deliver Policy">{c.deliver_policy ?? "---"}</InfoRow>
        <InfoRow label="Ack Policy">{c.ack_policy ?? "---"}</InfoRow>
      </InfoCard>
    </div>
  );
}

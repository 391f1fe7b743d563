import { useEffect, useRef, useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { useConsumer } from "../consumers/api";
import { Menu } from "@/components/ActionMenu";
import { RefreshButton } from "@/components/RefreshButton";
import { Alert, Button, CenteredSpinner, Input } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { useFocusOnOpen } from "@/lib/useFocusOnOpen";
import { ConsumerCards } from "../consumers/ConsumerCards";
import { DeleteConsumersDialog } from "../consumers/DeleteConsumersDialog";
import { PauseConsumerDialog, ResumeConsumerDialog } from "../consumers/PauseConsumerDialog";
import type { ConsumerDTO } from "../consumers/types";
import { useConsumerTabs } from "../consumers/useConsumerTabs";

type ConsumerDialog = "pause" | "resume" | "delete";

// One consumer's configuration and state, chosen by typing its name, with pause,
// resume, delete, edit and duplicate.
export default function ConsumerDetailsOverviewPage() {
  const ctx = useTabContext();
  const { setLabel, openTab } = useTabActions();
  const { params, setParams } = useTabParams();
  const stream = (ctx.params.streamName as string | undefined) ?? ctx.routeInstanceId.replace(/^generic-/, "");
  const name = (params.consumerName as string | undefined) ?? "";
  const consumer = useConsumer<ConsumerDTO>(ctx.connectionID, stream, name, {}, { retry: false });
  const { openForm } = useConsumerTabs(stream);
  const [text, setText] = useState(name);
  const [dialog, setDialog] = useState<ConsumerDialog>();
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setLabel(`${name || "Consumer"} -> ${stream}`);
  }, [setLabel, name, stream]);
  useFocusOnOpen(input);
  const showTyped = useDebouncedCallback((value: string) => {
    const next = value.trim();
    setParams((p) => {
      const rest = { ...p };
      delete rest.consumerName;
      return next ? { ...rest, consumerName: next } : rest;
    });
  }, 200);

  const type = (value: string) => {
    setText(value);
    showTyped(value);
  };
  const openStream = () => openTab({ route: "stream", routeInstanceId: stream, label: stream, activeChildRoute: { route: "messages" } });
  const refetch = () => void consumer.refetch();

  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5">
        <Input
          ref={input}
          value={text}
          onChange={(e) => type(e.target.value)}
          placeholder={`Enter the consumer name (Stream: ${stream})`}
          className="h-8 max-w-md text-sm"
          aria-label="Consumer name"
        />
        <RefreshButton queries={[consumer]} defaultMode="5" hotkey />
        {name && consumer.data && (
          <div className="ml-auto flex items-center gap-1">
            <Button size="sm" onClick={() => openForm("edit", name)}>
              Edit
            </Button>
            <Button size="sm" onClick={() => openForm("duplicate", name)}>
              Duplicate
            </Button>
            <Menu
              label="Manage Consumer"
              title="Manage Consumer"
              trigger={<span>Manage Consumer</span>}
              items={[
                { label: "Pause Consumer", onSelect: () => setDialog("pause") },
                { label: "Resume Consumer", onSelect: () => setDialog("resume"), disabled: dialog === "resume" },
                { label: "Delete Consumer", hotkey: "Meta+Shift+d", hint: "Ctrl+Shift+D", enabledInInputs: true, danger: true, onSelect: () => setDialog("delete") },
              ]}
            />
          </div>
        )}
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-3">
        {!name ? null : consumer.isLoading ? (
          <CenteredSpinner />
        ) : !consumer.data ? (
          <Alert variant="destructive">{errorMessage(consumer.error, "Unknown error")}</Alert>
        ) : (
          <ConsumerCards consumer={consumer.data} stream={stream} onOpenStream={openStream} />
        )}
      </div>
      {dialog === "pause" && <PauseConsumerDialog id={ctx.connectionID} stream={stream} consumer={name} onClose={() => setDialog(undefined)} onDone={refetch} />}
      {dialog === "resume" && <ResumeConsumerDialog id={ctx.connectionID} stream={stream} consumer={name} onClose={() => setDialog(undefined)} onDone={refetch} />}
      {dialog === "delete" && (
        <DeleteConsumersDialog
          id={ctx.connectionID}
          stream={stream}
          names={[name]}
          onClose={() => setDialog(undefined)}
          onDeleted={() => {
            setText("");
            setParams((p) => {
              const rest = { ...p };
              delete rest.consumerName;
              return rest;
            });
          }}
        />
      )}
    </div>
  );
}

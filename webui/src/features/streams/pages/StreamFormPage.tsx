import { useState } from "react";
import { Alert, CenteredSpinner } from "@/components/ui";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { useFreshStart } from "@/lib/freshData";
import type { LoadedStreamConfig, StreamFormMode } from "../form/formModel";
import { StreamForm } from "../form/StreamForm";
import { useStream } from "../api";

// Create, edit, duplicate or mirror a stream: the mode is the tab's child route.
export default function StreamFormPage() {
  const ctx = useTabContext();
  const edit = useWorkspaceEdit();
  const { openTab } = useTabActions();
  const { params } = useTabParams();
  const [generation, setGeneration] = useState(0);
  const mode = ctx.activeChildRoute.route as StreamFormMode;
  const param = params.streamName;
  const streamName = mode === "edit" ? ctx.routeInstanceId : typeof param === "string" ? param : "";
  const needsStream = mode !== "create";
  const stream = useStream(ctx.connectionID, streamName, { enabled: needsStream && !!streamName, staleTime: 0, placeholderData: undefined });
  // The stream the form starts from, read afresh as the page opens; once the
  // form shows it stays, whatever later reads bring (a failed update reads the
  // stream again, and may fail as it did).
  const loaded = useFreshStart({ data: stream.isError ? undefined : stream.data, isFetching: stream.isFetching, isFetchedAfterMount: stream.isFetchedAfterMount });
  const close = () => edit(closeTab(ctx.slotId, ctx.tabId));

  if (needsStream && !streamName) return mode === "mirror" ? null : <Alert variant="destructive">{`Stream name is required for ${mode} mode.`}</Alert>;
  if (needsStream && !loaded) {
    if (stream.isError) return <Alert variant="destructive" title="Failed to load stream:">{String((stream.error as Error)?.message ?? "")}</Alert>;
    return <CenteredSpinner debounce />;
  }
  return (
    <StreamForm
      key={`${mode}:${streamName}:${generation}`}
      mode={mode}
      connectionID={ctx.connectionID}
      streamName={streamName}
      loaded={loaded?.config as LoadedStreamConfig | undefined}
      onCreated={(name, createAnother) => {
        if (createAnother) {
          setGeneration((g) => g + 1);
          return;
        }
        openTab({ route: "stream", routeInstanceId: name, label: name, activeChildRoute: { route: "messages" } });
        close();
      }}
      onUpdated={close}
      onCancel={close}
    />
  );
}

import { useIsMutating, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "@/api/apiClient";
import { realtimeMessagesKey, useMessageHistory, useRealtimeMessages, type RealtimeFirstPage } from "../messages/api";
import { connectionKeys } from "@/api/queryKeys";
import { DataTable, type DataTableHandle } from "@/components/dataTable/DataTable";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { Alert, Button, Spinner, Tooltip } from "@/components/ui";
import { roundedDurationText } from "@/lib/notation/duration";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { useStream } from "../api";
import { MESSAGE_COLUMNS } from "../messages/columns";
import { DeleteMessagesButton } from "../messages/DeleteMessagesButton";
import { FilterBar } from "../messages/FilterBar";
import { useFilterSetList } from "../messages/filterSets/api";
import { LiveTrafficBar } from "../messages/LiveTrafficBar";
import { ModeSwitch, usePageWidth } from "../messages/ModeSwitch";
import { OpenMessageButton } from "../messages/OpenMessageButton";
import { LiveMessages } from "../messages/LiveMessages";
import { activeFilters, historyFilters, listable, mergeLiveMessages } from "../messages/model";
import { saveStreamSettingsKey, useStreamSettings } from "../messages/settings/api";
import { StreamSettingsButton } from "../messages/settings/StreamSettingsButton";
import { useLingering } from "../messages/useLingering";
import { useOpenMessage } from "../messages/useOpenMessage";
import type { MsgDTO } from "../types";

function RetentionNote({ retention }: { retention: string }) {
  return (
    <div className="p-6 text-sm">
      Cannot show the list of messages because the retention type of the stream is <code>{retention}</code>. Message listing is only
      supported for <code>limits</code> retention streams.
      <br />
      You can still open individual messages.
    </div>
  );
}

export default function StreamMessagesPage() {
  const ctx = useTabContext();
  const { setLabel } = useTabActions();
  const { params, setParams } = useTabParams();
  const id = ctx.connectionID;
  const name = ctx.routeInstanceId;
  const qc = useQueryClient();
  const table = useRef<DataTableHandle>(null);
  const [pageRef, wide] = usePageWidth();
  const stream = useStream(id, name);
  const settings = useStreamSettings(id, name);
  const filterSets = useFilterSetList(id, name);
  const storedRealtimeDisabled = (settings.data as { realtime_mode_disabled?: boolean } | undefined)?.realtime_mode_disabled ?? false;

  useEffect(() => {
    setLabel(name);
  }, [setLabel, name]);

  // The first time the page sees the settings they seed its mode.
  useEffect(() => {
    if (settings.isSuccess && params.realtimeModeDisabled === undefined) {
      // Never over a mode the user chose meanwhile.
      setParams((p) => (p.realtimeModeDisabled === undefined ? { ...p, realtimeModeDisabled: storedRealtimeDisabled } : p));
    }
  }, [settings.isSuccess, params.realtimeModeDisabled, storedRealtimeDisabled, setParams]);

  const retention = (stream.data?.config.retention as string | undefined) ?? "limits";
  const supported = !!stream.data && retention === "limits";
  const decided = params.realtimeModeDisabled !== undefined;
  const realtime = decided && params.realtimeModeDisabled === false && supported;
  const history = decided && params.realtimeModeDisabled === true && supported;
  const paused = params.paused === true;
  const savingSettings = useIsMutating({ mutationKey: saveStreamSettingsKey(id, name) }) > 0;
  const switchDisabled = !decided || !stream.data || savingSettings;
  // The shortcut works exactly when the switch does: a tab that holds its mode
  // has a usable switch before the stream's settings are read.
  const switchUsable = supported && !switchDisabled;

  const filters = activeFilters(params, filterSets.data);
  const filterKey = JSON.stringify(filters);
  // New filters start a new list: from its top, where its pages load from.
  useEffect(() => {
    table.current?.scrollToTop();
  }, [filterKey]);
  const firstPage = useRealtimeMessages(id, name, realtime && settings.isSuccess);
  // Pages are asked for once the filter sets are known: the active filters may come from one.
  const pages = useMessageHistory<MsgDTO>(history && !filterSets.isPending ? id : undefined, name, history ? historyFilters(filters) : {});
  const historyMessages = useMemo(() => (history ? (pages.data?.pages.flat() ?? []) : []), [history, pages.data]);

  const [live, setLive] = useState<{ base?: RealtimeFirstPage; list: MsgDTO[] }>({ list: [] });
  let realtimeList = live.list;
  if (realtime && firstPage.data && live.base !== firstPage.data) {
    realtimeList = listable(firstPage.data.messages);
    setLive({ base: firstPage.data, list: realtimeList });
  }
  if (!realtime && live.list.length > 0) setLive({ list: [] });

  const socketOpen =
    realtime && !paused && firstPage.isSuccess && (firstPage.data.messages.length === 0 || firstPage.data.messages[0].sequence > 0);

  const messages = realtime ? realtimeList : historyMessages;
  const fetching = realtime ? firstPage.isFetching : pages.isFetching;
  const spinning = useLingering(fetching, 200);
  // The current mode's failure is told first.
  const failed = (realtime ? firstPage.error : pages.error) ?? firstPage.error ?? pages.error;
  const openMessage = useOpenMessage(name);

  const refetch = () => {
    if (realtime) void qc.resetQueries({ queryKey: realtimeMessagesKey(id, name) });
    else void qc.resetQueries({ queryKey: [...connectionKeys.stream(id, name), "messages", "history"] });
  };
  const refreshHistory = () => {
    refetch();
    table.current?.scrollToTop();
  };
  const toggleMode = () => {
    if (!supported) return;
    refetch();
    setLive({ list: [] });
    setParams((p) => ({ ...p, realtimeModeDisabled: !p.realtimeModeDisabled }));
    table.current?.scrollToTop();
  };

  // Such a stream's messages cannot be listed, but each can still be opened.
  if (stream.data && !supported) {
    return (
      <div ref={pageRef} className="flex h-full flex-col">
        <LiveTrafficBar id={id} stream={stream.data} />
        <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-1.5 text-sm">
          <OpenMessageButton stream={name} />
          <StreamSettingsButton id={id} stream={name} />
        </div>
        <RetentionNote retention={retention} />
      </div>
    );
  }

  return (
    <div ref={pageRef} className="flex h-full flex-col">
      <LiveTrafficBar id={id} stream={stream.data} />
      {socketOpen && (
        <LiveMessages
          key={`${firstPage.dataUpdatedAt}`}
          id={id}
          stream={name}
          firstPage={firstPage.data.messages}
          lastSeq={stream.data?.state.last_seq}
          onFrame={(frame) => setLive((l) => ({ ...l, list: mergeLiveMessages(l.list, frame) }))}
        />
      )}
      {switchUsable && <HotkeyBinding hotkey="Meta+Shift+k" description="Toggle Mode" enabledInInputs onPress={toggleMode} />}
      {history && !fetching && <HotkeyBinding hotkey="Meta+r" description="Refresh Messages" enabledInInputs onPress={refreshHistory} />}
      {/* The left part wraps as filter chips come; the right part keeps its line. */}
      <div className="flex items-start gap-2 border-b border-border px-3 py-1.5 text-sm">
        <div className="flex min-w-0 flex-1 flex-wrap items-center gap-2" data-testid="messages-toolbar-left">
          <OpenMessageButton stream={name} />
          <StreamSettingsButton id={id} stream={name} />
          <FilterBar id={id} stream={name} params={params} setParams={setParams} enabled={history} sets={filterSets.data} />
          {stream.data && (
            <span data-testid="message-count">
              {messages.length} {realtime ? "latest" : "fetched"} messages
            </span>
          )}
          {realtime && firstPage.data?.duration && <span className="text-muted">found in {roundedDurationText(firstPage.data.duration)}</span>}
          {realtime && paused && (
            <Tooltip content="Realtime mode is paused">
              <span className="text-amber-500">[Paused]</span>
            </Tooltip>
          )}
          {spinning && <Spinner size={12} />}
        </div>
        <div className="flex shrink-0 items-center gap-2 whitespace-nowrap">
          <Button size="sm" variant="ghost" onClick={() => table.current?.scrollToTop()}>
            Scroll to top
          </Button>
          {history && (
            <Tooltip content={<ShortcutBadge label="Refresh Messages" hotkey="Meta+r" />}>
              <Button size="sm" variant="ghost" onClick={refreshHistory} disabled={fetching}>
                Refresh Messages
              </Button>
            </Tooltip>
          )}
          {realtime && (
            <Button size="sm" variant="ghost" onClick={() => setParams((p) => ({ ...p, paused: !p.paused }))}>
              {paused ? "Resume realtime mode" : "Pause realtime mode"}
            </Button>
          )}
          <ModeSwitch realtime={realtime} history={history} disabled={switchDisabled} onToggle={toggleMode} wide={wide} />
        </div>
      </div>
      {failed && stream.data ? (
        <div className="p-3">
          <Alert variant="destructive" title="Could not fetch the stream messages">
            {errorMessage(failed, "An error occurred while fetching messages")}
          </Alert>
        </div>
      ) : (
        <DataTable
          className="min-h-0 flex-1"
          tableId="stream_messages"
          handle={table}
          data={messages}
          columns={MESSAGE_COLUMNS}
          getRowId={(m) => String(m.sequence)}
          onRowClick={(m, e) => openMessage(m.sequence, e)}
          selection={stream.data?.config.sealed ? undefined : "multiple"}
          selectionActions={(rows, clear) => <DeleteMessagesButton id={id} stream={name} rows={rows} clear={clear} onDone={refetch} />}
          isLoading={!decided || fetching || stream.isPending}
          emptyText="No messages found"
          infinite={
            history
              ? { onEndReached: () => void pages.fetchNextPage(), hasNextPage: pages.hasNextPage, isLoadingNext: pages.isFetchingNextPage, threshold: 500 }
              : undefined
          }
          endOfData={{ show: history, term: "messages" }}
        />
      )}
    </div>
  );
}

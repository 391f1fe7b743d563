import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { formatNumber } from "@/lib/locale";
import { useConnectionRecord, useKvBucket, useKvKeys } from "../api";
import { connectionKeys } from "@/api/queryKeys";
import { Button, Input, Spinner, Tooltip } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useTabContext } from "@/workspace/TabContext";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { KeyList } from "../components/KeyList";
import { KvKeyFormDialog } from "../components/KvKeyFormDialog";
import { KvKeysBulkDialog } from "../components/KvKeysBulkDialog";
import { KvKeyView, type KeyActions } from "../components/KvKeyView";
import { KvOpenKeyDialog } from "../components/KvOpenKeyDialog";
import { clampPanelSize, PanelResizer } from "../components/PanelResizer";
import { Menu } from "@/components/ActionMenu";
import { keepListed, keyCountText, keysOf, MIRROR_NOTICE, mirrorSource, type KvBucketDTO, type KvKeysDTO } from "../model";
import { retryUnlessFinal } from "@/api/retry";
import { useDebounced } from "@/lib/useDebounced";

type Dialog = { kind: "form"; key?: string; revision?: number } | { kind: "bulk"; keys: string[]; op: "delete" | "purge" } | { kind: "open" };

const MIN_SPIN_MS = 300;

// A refresh whose spinner stays for at least MIN_SPIN_MS, so a quick answer still shows.
function useRefresh(refetch: () => Promise<unknown>) {
  const [spinning, setSpinning] = useState(false);
  const run = () => {
    setSpinning(true);
    const shown = new Promise((r) => setTimeout(r, MIN_SPIN_MS));
    void Promise.allSettled([refetch(), shown]).then(() => setSpinning(false));
  };
  return { spinning, run };
}

function StatsStrip({ bucket }: { bucket: KvBucketDTO }) {
  const items: [string, string][] = [
    ["Values", formatNumber(bucket.state?.messages ?? 0)],
    ["Bucket Size", formatBytes(bucket.state?.bytes ?? 0, 1)],
    ["History Values", String(bucket.config.max_msgs_per_subject ?? "")],
    ["Cluster", bucket.cluster?.name || "---"],
  ];
  return (
    <div className="flex gap-6 border-b border-border px-3 py-2">
      {items.map(([label, value]) => (
        <div key={label} className="flex flex-col" data-testid="kv-stat">
          <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
          <span className="font-mono text-sm">{value}</span>
        </div>
      ))}
    </div>
  );
}

export default function KvContentPage() {
  const ctx = useTabContext();
  const qc = useQueryClient();
  const { params, setParams } = useTabParams();
  const { openTab } = useTabActions();
  const name = ctx.routeInstanceId;
  const bucket = useKvBucket<KvBucketDTO>(ctx.connectionID, name, {
    placeholderData: (prev) => prev,
    retry: retryUnlessFinal(1),
    retryDelay: 0,
    refetchOnMount: false,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    staleTime: 5000,
  });
  const connection = useConnectionRecord(ctx.connectionID);
  const listingDisabled = connection.data?.kv_settings?.key_listing_disabled === true;
  const listingAllowed = typeof params.keyListingEnabled === "boolean" ? params.keyListingEnabled : !listingDisabled;
  const [searchText, setSearchText] = useState(typeof params.search === "string" ? params.search : "");
  const search = useDebounced(searchText.trim(), 250);
  const keys = useKvKeys<KvKeysDTO>(ctx.connectionID, name, search, { enabled: listingAllowed && !!bucket.data && !mirrorSource(bucket.data) });
  const listed = keysOf(keys.data);
  const refresh = useRefresh(() => keys.refetch());
  const selected = Array.isArray(params.selectedKeys) ? (params.selectedKeys as string[]) : [];
  const [checkedRaw, setChecked] = useState<string[]>([]);
  // Checked keys that a new listing no longer has are dropped.
  const checked = keepListed(checkedRaw, listed);
  const [dialog, setDialog] = useState<Dialog | undefined>();
  const mirror = mirrorSource(bucket.data);
  const readOnly = !!mirror;

  useEffect(() => {
    setParams((p) => (p.search === search ? p : { ...p, search }));
  }, [search, setParams]);

  const select = (keysToShow: string[]) => setParams((p) => ({ ...p, selectedKeys: keysToShow }));
  const actions: KeyActions = {
    edit: (key, revision) => setDialog({ kind: "form", key, revision }),
    remove: (keysToRemove, op) => setDialog({ kind: "bulk", keys: keysToRemove, op }),
  };
  const toggleCheck = (key: string) => setChecked((c) => (c.includes(key) ? c.filter((k) => k !== key) : [...c, key]));
  const showSidebar = params.showSidebar !== false && !mirror;
  const sidebarSize = clampPanelSize(typeof params.sidebarSize === "number" ? params.sidebarSize : 25);
  const toggleSidebar = () => setParams((p) => ({ ...p, showSidebar: !showSidebar }));
  const refreshSelected = () => void qc.invalidateQueries({ queryKey: [...connectionKeys.kvBucket(ctx.connectionID, name), "keys_with_values"] });

  if (!bucket.data) return bucket.isLoading ? <Spinner className="m-4" /> : null;
  return (
    <div className="flex h-full flex-col">
      <StatsStrip bucket={bucket.data} />
      <HotkeyBinding hotkey="Meta+shift+b" description="Toggle Keys Panel" onPress={toggleSidebar} />
      <HotkeyBinding hotkey="Meta+k, r" description="Refresh Selected Keys" onPress={refreshSelected} />
      <div className="flex min-h-0 flex-1">
        {showSidebar && (
          <aside className="flex min-w-40 flex-col" style={{ width: `${sidebarSize}%` }} aria-label="Keys">
            <div className="flex items-center gap-2 px-2 py-1.5">
              <Tooltip content="Toggle Keys Panel">
                <Button size="sm" variant="ghost" aria-label="Hide Keys Panel" onClick={toggleSidebar}>
                  ◧
                </Button>
              </Tooltip>
              <span className="text-sm font-semibold">Keys</span>
              {!dialog && <HotkeyBinding hotkey="c" description="Create Key" onPress={() => !readOnly && setDialog({ kind: "form" })} />}
              <Tooltip content={readOnly ? MIRROR_NOTICE : "Create Key"}>
                <Button size="sm" className="ml-auto" disabled={readOnly} onClick={() => setDialog({ kind: "form" })}>
                  + Create Key
                </Button>
              </Tooltip>
            </div>
            {!listingAllowed ? (
              <div className="flex flex-col gap-2 p-2 text-sm text-muted">
                <p>
                  Key listing is disabled for this connection. You can enable it temporarily for this tab or use the &quot;Open Key&quot; button to access specific keys.
                </p>
                <Button onClick={() => setParams((p) => ({ ...p, keyListingEnabled: true }))}>Enable Key Listing</Button>
                <Button onClick={() => setDialog({ kind: "open" })}>Open Key</Button>
              </div>
            ) : (
              <>
                <div className="flex items-center gap-1 px-2 pb-1">
                  <Input aria-label="Search" placeholder="Search" value={searchText} onChange={(e) => setSearchText(e.target.value)} />
                  {!dialog && <HotkeyBinding hotkey="o" description="Open Key" onPress={() => setDialog({ kind: "open" })} />}
                  <Button size="sm" className="shrink-0 whitespace-nowrap" onClick={() => setDialog({ kind: "open" })}>
                    Open Key
                  </Button>
                  <HotkeyBinding hotkey="Meta+r" description="Refresh Key List" onPress={refresh.run} />
                  <Tooltip content="Refresh Key List">
                    <Button size="sm" variant="ghost" aria-label="Refresh Key List" onClick={refresh.run}>
                      {refresh.spinning || keys.isFetching ? <Spinner size={12} /> : "↻"}
                    </Button>
                  </Tooltip>
                </div>
                <div className="flex items-center gap-2 px-2 pb-1 text-xs text-muted">
                  <Menu
                    label="Checked Keys"
                    disabled={checked.length === 0}
                    items={[
                      { label: "Delete selected keys", onSelect: () => actions.remove(checked, "delete") },
                      { label: "Purge selected keys", onSelect: () => actions.remove(checked, "purge") },
                      { label: "Deselect all", onSelect: () => setChecked([]) },
                    ]}
                  />
                  {keys.data && !keys.data.all && (
                    <Tooltip content="Not all keys are displayed in the list. Please use the search to reduce the number of results.">
                      <span aria-label="Not all keys are displayed">⚠</span>
                    </Tooltip>
                  )}
                  <span className="ml-auto" data-testid="kv-key-count">
                    {keyCountText(listed.length, keys.data?.total ?? 0)}
                  </span>
                </div>
                {keys.isError ? (
                  <p className="p-2 text-sm text-danger">Could not load the keys: {keys.error.message}</p>
                ) : (
                  <KeyList keys={listed} checked={checked} onCheck={toggleCheck} onSelect={(k) => select([k])} selected={selected} actions={actions} readOnly={readOnly} />
                )}
              </>
            )}
          </aside>
        )}
        {showSidebar && <PanelResizer size={sidebarSize} onSize={(size) => setParams((p) => ({ ...p, sidebarSize: size }))} />}
        {!showSidebar && !mirror && (
          <Tooltip content="Toggle Keys Panel">
            <Button size="sm" variant="ghost" className="m-1" aria-label="Show Keys Panel" onClick={toggleSidebar}>
              ◨
            </Button>
          </Tooltip>
        )}
        <div className="flex min-h-0 min-w-0 flex-1 flex-col overflow-auto">
          {selected.length === 0 ? (
            mirror ? (
              <div className="m-auto flex flex-col items-center gap-2 text-sm text-muted">
                This is a mirror bucket. Open the source bucket to browse the contents.
                <Button onClick={() => openTab({ route: "kv", routeInstanceId: mirror, label: mirror, activeChildRoute: { route: "content" } })}>Open the Source Bucket</Button>
              </div>
            ) : (
              <p className="m-auto text-sm text-muted">Select a key</p>
            )
          ) : (
            selected.map((key) => (
              <div key={key} className={selected.length === 1 ? "h-full" : selected.length === 2 ? "h-1/2" : "h-[300px] shrink-0"}>
                <KvKeyView bucket={name} name={key} actions={actions} readOnly={readOnly} />
              </div>
            ))
          )}
        </div>
      </div>
      {dialog?.kind === "form" && <KvKeyFormDialog bucket={name} existingKey={dialog.key} revision={dialog.revision} onClose={() => setDialog(undefined)} />}
      {dialog?.kind === "bulk" && (
        <KvKeysBulkDialog
          connectionID={ctx.connectionID}
          bucket={name}
          keys={dialog.keys}
          op={dialog.op}
          onClose={() => setDialog(undefined)}
          onDone={(done) => {
            void keys.refetch();
            setChecked((c) => c.filter((k) => !done.includes(k)));
            setParams((p) => ({ ...p, selectedKeys: selected.filter((k) => !done.includes(k)) }));
          }}
        />
      )}
      {dialog?.kind === "open" && <KvOpenKeyDialog bucket={name} onOpen={(k) => select([k])} onClose={() => setDialog(undefined)} />}
    </div>
  );
}

import { useSetAtom } from "jotai";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useObjects, useObjectStore } from "@/api/hooks/objectStores";
import { RefreshButton } from "@/components/RefreshButton";
import { Button, Input, Spinner, Tooltip } from "@/components/ui";
import { formatBytes } from "@/lib/notation/byteSize";
import { activitiesAtom, activitiesPanelOpenAtom } from "@/features/activities/state";
import { HotkeyBinding } from "@/features/hotkeys/HotkeyBinding";
import { useTabContext } from "@/features/workspace/TabContext";
import { getFolders, invoke } from "@/shell/bridge";
import { useAtomValue } from "jotai";
import { startDownload, startUpload, type TransferStart } from "../api";
import { DeleteObjectsDialog } from "../DeleteObjectsDialog";
import { clickSelection, downloadQuestion, overwriteQuestion, plural, type ObjectDTO, type StoreDTO } from "../model";

function useDebounced(value: string, ms: number) {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return debounced;
}

// Loads the next page when the marker below the grid comes into view.
function useLoadMore(onVisible: () => void) {
  const marker = useRef<HTMLDivElement>(null);
  const onVisibleRef = useRef(onVisible);
  useEffect(() => {
    onVisibleRef.current = onVisible;
  });
  useEffect(() => {
    const el = marker.current;
    if (!el) return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && onVisibleRef.current());
    io.observe(el);
    return () => io.disconnect();
  }, []);
  return marker;
}

const asList = (picked: unknown) => (Array.isArray(picked) ? (picked as string[]) : typeof picked === "string" ? [picked] : []);

export default function ObjectStoreContentPage() {
  const ctx = useTabContext();
  const name = ctx.routeInstanceId;
  const store = useObjectStore<StoreDTO>(ctx.connectionID, name);
  const [searchText, setSearchText] = useState("");
  const search = useDebounced(searchText.trim(), 300);
  const objects = useObjects<ObjectDTO>(ctx.connectionID, name, { search, limit: 200, sort: "nameAsc" });
  const [selectedRaw, setSelected] = useState<string[]>([]);
  const [starting, setStarting] = useState<"upload" | "download" | undefined>();
  const [deleting, setDeleting] = useState<string[] | undefined>();
  const openActivities = useSetAtom(activitiesPanelOpenAtom);
  const activities = useAtomValue(activitiesAtom);
  const searchInput = useRef<HTMLInputElement>(null);
  const loaded = (objects.data?.pages ?? []).flatMap((p) => p.items ?? []);
  const names = new Set(loaded.map((o) => o.name));
  const selected = selectedRaw.filter((n) => names.has(n));
  const total = objects.data?.pages[0]?.total ?? 0;
  const sealed = !!store.data?.sealed;
  const uploadRunning = activities.some((a) => a.type === "OBJECT_STORE_PUT_OBJECTS" && !a.result);
  const canUpload = !!store.data && !sealed && !uploadRunning;
  const marker = useLoadMore(() => {
    if (objects.hasNextPage && !objects.isFetchingNextPage) void objects.fetchNextPage();
  });

  const run = async (kind: "upload" | "download", send: (confirm: boolean) => Promise<TransferStart>, question: (n: number) => string) => {
    setStarting(kind);
    let answer = await send(false);
    if (!answer.ok && "conflicts" in answer && window.confirm(question(answer.conflicts))) answer = await send(true);
    setStarting(undefined);
    if (answer.ok) {
      openActivities(true);
      void objects.refetch();
    } else if ("error" in answer) {
      toast.error(`${kind === "upload" ? "Upload" : "Download"} failed`, { description: answer.error, id: `${kind}-failed` });
    }
  };
  const upload = async () => {
    const picked = await invoke<string | string[] | null>("dialog_open", { multiple: true, directory: false, title: "Upload files" });
    const paths = asList(picked);
    if (paths.length > 0) await run("upload", (confirm) => startUpload(ctx.connectionID, name, paths, confirm), overwriteQuestion);
  };
  const download = async (list: string[]) => {
    if (list.length === 0) return;
    const home = await getFolders()
      .then((f) => f.home_dir)
      .catch(() => undefined);
    const dir = asList(await invoke("dialog_open", { directory: true, multiple: false, title: "Save objects in directory", defaultPath: home }))[0];
    if (dir) await run("download", (confirm) => startDownload(ctx.connectionID, name, dir, list, confirm), downloadQuestion);
  };
  const copyNames = () => void navigator.clipboard.writeText(selected.join("\n"));
  const uploadTip = sealed ? "Object bucket sealed" : uploadRunning ? "Upload running" : "Upload files";

  const s = store.data;
  return (
    <div className="flex h-full flex-col">
      <div className="flex gap-6 px-3 py-2">
        {(
          [
            ["Size", s ? formatBytes(s.size ?? 0, 1) : ""],
            ["TTL", s ? (s.ttl_str ?? "unlimited") : ""],
            ["Cluster", s ? (s.stream?.cluster?.name ?? "-") : ""],
          ] as const
        ).map(([label, value]) => (
          <div key={label} className="flex flex-col" data-testid="os-stat">
            <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
            <span className="font-mono text-sm tabular-nums">{value}</span>
          </div>
        ))}
      </div>
      <div className="flex items-center gap-2 border-b border-border px-3 pb-2">
        <RefreshButton queries={[objects]} exclude={[1, 2]} hotkey />
        {!objects.isError && (
          <span className="text-sm text-muted" data-testid="os-count">
            {total.toLocaleString()} {plural(total, "object")}
          </span>
        )}
        {objects.isFetchingNextPage && <Spinner size={12} />}
        <HotkeyBinding hotkey="Meta+f" description="Search Objects" onPress={() => searchInput.current?.focus()} />
        {canUpload && <HotkeyBinding hotkey="u" description="Upload Files" onPress={() => void upload()} />}
        <Tooltip content={uploadTip}>
          <Button size="sm" aria-label="Upload files" disabled={!canUpload} onClick={() => void upload()}>
            {uploadRunning ? <Spinner size={12} /> : "⇪"} Upload
          </Button>
        </Tooltip>
        {selected.length > 0 && (
          <>
            <HotkeyBinding hotkey="Meta+Shift+C" description="Copy Selected Objects Names" onPress={copyNames} />
            <Button size="sm" onClick={() => void download(selected)}>
              Download {selected.length > 1 ? `${selected.length} ` : ""}selected {plural(selected.length, "object")}
            </Button>
            {!sealed && <HotkeyBinding hotkey="Meta+Backspace" description="Delete SelectedObjects" onPress={() => setDeleting(selected)} />}
            <Button size="sm" variant="destructive" disabled={sealed} onClick={() => setDeleting(selected)}>
              Delete
            </Button>
            <Button size="sm" onClick={copyNames}>
              Copy {plural(selected.length, "name")}
            </Button>
          </>
        )}
        <div className="ml-auto w-64">
          <Input ref={searchInput} aria-label="Search objects" placeholder="Search (Ctrl+f)" value={searchText} onChange={(e) => (setSearchText(e.target.value), setSelected([]))} />
        </div>
      </div>
      <div className="relative min-h-0 flex-1 overflow-auto p-3" onClick={(e) => e.target === e.currentTarget && setSelected([])} role="presentation">
        {starting && (
          <div className="absolute inset-0 z-10 flex items-center justify-center gap-2 bg-panel/70">
            <Spinner size={24} /> {starting === "upload" ? "Starting upload..." : "Starting download..."}
          </div>
        )}
        {objects.isLoading ? (
          <Spinner className="m-auto" size={24} />
        ) : (
          <div className="grid gap-2" style={{ gridTemplateColumns: "repeat(auto-fill, 130px)" }} data-testid="os-grid">
            {loaded.map((o) => (
              <button
                key={o.name}
                data-testid="os-tile"
                aria-pressed={selected.includes(o.name)}
                className={`flex h-[120px] w-[130px] flex-col items-center justify-center gap-1 rounded-md border p-2 text-xs ${selected.includes(o.name) ? "border-accent bg-accent/10" : "border-border"}`}
                onClick={(e) => setSelected(clickSelection(selected, o.name, e.ctrlKey || e.metaKey || e.shiftKey))}
              >
                <svg aria-hidden viewBox="0 0 24 24" className="h-8 w-8 text-muted" fill="none" stroke="currentColor" strokeWidth="1.5">
                  <path d="M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8z" />
                  <path d="M14 3v5h5" />
                </svg>
                <span className="line-clamp-3 break-all text-center">{o.name}</span>
                <span className="text-muted">{formatBytes(o.size)}</span>
              </button>
            ))}
          </div>
        )}
        <div ref={marker} className="h-4" />
      </div>
      {deleting && (
        <DeleteObjectsDialog
          connectionID={ctx.connectionID}
          bucket={name}
          names={deleting}
          onClose={(deletedAny) => {
            setDeleting(undefined);
            if (deletedAny) {
              setSelected([]);
              setTimeout(() => void objects.refetch(), 300);
            }
          }}
        />
      )}
    </div>
  );
}

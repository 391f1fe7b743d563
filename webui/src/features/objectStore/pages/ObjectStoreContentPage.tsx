import { useRef, useState, type MouseEvent } from "react";
import { IconFolder, IconUpload } from "@/components/icons";
import { RefreshButton } from "@/components/RefreshButton";
import { Button, Input, Spinner, Tooltip } from "@/components/ui";
import { showContextMenu } from "@/lib/contextMenu";
import { formatBytes } from "@/lib/notation/byteSize";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { isMac } from "@/hotkeys/hotkeys";
import { useTabContext } from "@/workspace/TabContext";
import { writeClipboardText } from "@/shell/bridge";
import { useDebounced } from "@/lib/useDebounced";
import { DeleteObjectsDialog } from "../DeleteObjectsDialog";
import { clickSelection, contextSelection, plural, type ObjectDTO, type SortKey, type StoreDTO } from "../model";
import { objectMenu } from "../objectMenu";
import { ObjectGrid } from "../ObjectGrid";
import { SortMenu } from "../SortMenu";
import { useFileDrop } from "../useFileDrop";
import { useTransfers } from "../useTransfers";
import { useUploadsEnded } from "../useUploadsEnded";
import { useObjects, useObjectStore } from "../api";

const modified = (e: MouseEvent) => e.ctrlKey || e.metaKey || e.shiftKey;

export default function ObjectStoreContentPage() {
  const ctx = useTabContext();
  const name = ctx.routeInstanceId;
  const store = useObjectStore<StoreDTO>(ctx.connectionID, name);
  const [searchText, setSearchText] = useState("");
  const search = useDebounced(searchText.trim(), 300);
  const [sort, setSort] = useState<SortKey>("nameAsc");
  const objects = useObjects<ObjectDTO>(ctx.connectionID, name, { search, limit: 200, sort });
  const [selectedRaw, setSelected] = useState<string[]>([]);
  const [deleting, setDeleting] = useState<string[] | undefined>();
  const searchInput = useRef<HTMLInputElement>(null);
  const loaded = (objects.data?.pages ?? []).flatMap((p) => p.items ?? []);
  const names = new Set(loaded.map((o) => o.name));
  const selected = selectedRaw.filter((n) => names.has(n));
  const total = objects.data?.pages[0]?.total ?? 0;
  const sealed = !!store.data?.sealed;
  const uploadRunning = useUploadsEnded(() => void Promise.all([objects.refetch(), store.refetch()]));
  const canUpload = !!store.data && !sealed && !uploadRunning;
  const canDrop = !!store.data && !sealed && ctx.slotFocused;
  const loadNextPage = () => {
    if (objects.hasNextPage && !objects.isFetchingNextPage) void objects.fetchNextPage();
  };
  const transfers = useTransfers(ctx.connectionID, name, () => void objects.refetch());
  const dragHovering = useFileDrop((paths) => void transfers.uploadPaths(paths), canDrop);

  const copyNames = (list: string[]) => void writeClipboardText(list.join("\n")).catch(() => undefined);
  const uploadTip = sealed ? "Object bucket sealed" : uploadRunning ? "Upload running" : "Upload files";
  const openMenu = (e: MouseEvent, objectName: string) => {
    const menuSelection = contextSelection(selected, objectName, modified(e));
    setSelected(menuSelection);
    showContextMenu(
      e,
      objectMenu(menuSelection.length, sealed, {
        download: () => void transfers.download(menuSelection),
        copyNames: () => copyNames(menuSelection),
        remove: () => setDeleting(menuSelection),
      }),
    );
  };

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
        <SortMenu value={sort} onChange={setSort} />
        {!objects.isError && (
          <span className="text-sm text-muted" data-testid="os-count">
            {total.toLocaleString()} {plural(total, "object")}
          </span>
        )}
        {objects.isFetchingNextPage && <Spinner size={12} />}
        <HotkeyBinding hotkey="Meta+f" description="Search Objects" onPress={() => searchInput.current?.focus()} />
        {canUpload && <HotkeyBinding hotkey="u" description="Upload Files" onPress={() => void transfers.uploadFiles()} />}
        <Tooltip content={canUpload ? <>{uploadTip} <kbd className="ml-1 font-mono">u</kbd></> : uploadTip}>
          <Button size="sm" aria-label="Upload files" disabled={!canUpload} onClick={() => void transfers.uploadFiles()}>
            {uploadRunning ? <Spinner size={12} /> : <IconUpload className="h-3.5 w-3.5" />} Upload
          </Button>
        </Tooltip>
        <Tooltip content={canUpload ? "Upload a folder" : uploadTip}>
          <Button size="sm" aria-label="Upload folder" disabled={!canUpload} onClick={() => void transfers.uploadFolder()}>
            <IconFolder className="h-3.5 w-3.5" /> Folder
          </Button>
        </Tooltip>
        {selected.length > 0 && (
          <>
            <HotkeyBinding hotkey="Meta+Shift+C" description="Copy Selected Objects Names" onPress={() => copyNames(selected)} />
            {!sealed && <HotkeyBinding hotkey="Meta+Backspace" description="Delete SelectedObjects" onPress={() => setDeleting(selected)} />}
          </>
        )}
        <div className="ml-auto w-64">
          <Input
            ref={searchInput}
            aria-label="Search objects"
            placeholder={`Search (${isMac ? "⌘" : "Ctrl"}+f)`}
            value={searchText}
            onChange={(e) => (setSearchText(e.target.value), setSelected([]))}
          />
        </div>
      </div>
      <div className="relative min-h-0 flex-1">
        {dragHovering && canDrop && (
          <div className="pointer-events-none absolute inset-2 z-10 flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-accent bg-panel/80 text-sm" data-testid="os-drop-overlay">
            <IconUpload className="h-8 w-8 text-accent" aria-hidden />
            Drop files to upload
          </div>
        )}
        {transfers.starting && (
          <div className="absolute inset-0 z-10 flex items-center justify-center gap-2 bg-panel/70">
            <Spinner size={24} /> {transfers.starting === "upload" ? "Starting upload..." : "Starting download..."}
          </div>
        )}
        {objects.isLoading ? (
          <div className="flex h-full items-center justify-center">
            <Spinner size={24} />
          </div>
        ) : (
          !objects.isError && (
            <ObjectGrid
              objects={loaded}
              selected={selected}
              onTileClick={(e, objectName) => setSelected(clickSelection(selected, objectName, modified(e)))}
              onTileContextMenu={openMenu}
              onEmptyClick={() => setSelected([])}
              onLastRow={loadNextPage}
            />
          )
        )}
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

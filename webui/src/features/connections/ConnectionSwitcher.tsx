import * as Popover from "@radix-ui/react-popover";
import { useAtom, useAtomValue, useSetAtom } from "jotai";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { ConnectionInfoCard } from "./ConnectionInfoCard";
import { IconAlert, IconChevronDown, IconFile, IconUnplug } from "@/components/icons";
import { Input, Tooltip, cn } from "@/components/ui";
import { HotkeyBinding } from "@/features/hotkeys/HotkeyBinding";
import { useFuzzySearch } from "@/lib/fuzzySearch";
import { useConnections } from "./api";
import {
  connectionStatusMapAtom,
  justStartedAtom,
  manageDialogAtom,
  selectedConnectionIDAtom,
  switcherOpenAtom,
} from "./state";
import { connectFailed, hasSysSide, isFullyConnected, isLost } from "./model";
import { AUTH_LABELS, type ConnectionDTO, type ConnectionStatusDetailsDTO } from "./types";
import { useConnectionActions } from "./useConnectionActions";

const MAX_DOTS = 3;

function useLostDots(lost: boolean) {
  const [n, setN] = useState(0);
  useEffect(() => {
    if (!lost) return;
    const t = setInterval(() => setN((x) => (x + 1) % (MAX_DOTS + 1)), 500);
    return () => clearInterval(t);
  }, [lost]);
  return n;
}

// Cycling dots that always take the room of all of them, each in a box of its
// own, so the text beside them keeps its width to the fraction of a pixel.
function Dots({ shown }: { shown: number }) {
  return Array.from({ length: MAX_DOTS }, (_, i) => (
    <span key={i} className={i < shown ? undefined : "invisible"} aria-hidden={i < shown ? undefined : true}>
      .
    </span>
  ));
}

const NO_CONNECTIONS: ConnectionDTO[] = [];

export function ConnectionSwitcher({ wide }: { wide: boolean }) {
  const [open, setOpen] = useAtom(switcherOpenAtom);
  const connections = useConnections();
  const selectedID = useAtomValue(selectedConnectionIDAtom);
  const statusMap = useAtomValue(connectionStatusMapAtom);
  const justStarted = useAtomValue(justStartedAtom);
  const { disconnect } = useConnectionActions();
  const selected = connections.data?.find((c) => c.id === selectedID);
  const status = selectedID ? statusMap[selectedID] : undefined;
  const hasSys = hasSysSide(selected);
  const lost = isLost(status, hasSys);
  const connecting = !!status?.initial_connect_in_progress || (justStarted && !status);
  const dots = useLostDots(lost);
  const failed = connectFailed(status);

  let text: ReactNode = "Select a connection...";
  if (selectedID) {
    if (connecting) text = "Connecting...";
    else if (lost)
      text = (
        <>
          Connection lost. Trying to reconnect
          <Dots shown={dots} />
        </>
      );
    else if (failed) text = "Failed to connect";
    else if (status?.work_status?.connected_url_redacted) {
      const w = status.work_status;
      text = w.connected_url_redacted + (w.connected_server_name ? ` (${w.connected_server_name})` : "");
    } else text = "";
  }

  const [card, setCard] = useState(false);
  const cardTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hover = (show: boolean) => {
    clearTimeout(cardTimer.current);
    cardTimer.current = setTimeout(() => setCard(show), show ? 300 : 150);
  };
  useEffect(() => () => clearTimeout(cardTimer.current), []);

  const toggle = (o: boolean) => {
    setOpen(o);
    if (o) void connections.refetch();
  };

  return (
    <div className="relative flex min-w-0 items-center gap-1" data-testid="connection-switcher">
      <HotkeyBinding hotkey="Meta+o" description="Switch Connection" global enabledInInputs onPress={() => toggle(true)} />
      <Popover.Root open={open} onOpenChange={toggle}>
        <Popover.Trigger asChild>
          <button className="flex min-w-0 max-w-[28rem] items-center gap-2.5 rounded-md border border-border bg-raised px-3 py-1 text-left hover:bg-border/60">
            <StatusIndicator status={status} hasSys={hasSys} loading={connecting} />
            <span className="flex min-w-0 flex-col leading-tight">
              <span
                className="truncate text-sm font-medium"
                data-testid="switcher-name"
                onMouseEnter={() => selected && hover(true)}
                onMouseLeave={() => hover(false)}
              >
                {selected?.name ?? "---"}
              </span>
              <span className="truncate text-xs text-muted" data-testid="switcher-status">
                {text}
              </span>
            </span>
            {wide && status?.work_status?.status === "CONNECTED" && (
              <span className="flex shrink-0 gap-2 text-xs text-muted">
                {status.work_status.connected_server_version && (
                  <Tooltip content="NATS Server Version">
                    <span>v{status.work_status.connected_server_version}</span>
                  </Tooltip>
                )}
                {!lost && status.work_status.rtt !== undefined && (
                  <Tooltip content="Connection RTT">
                    <span>{status.work_status.rtt.toFixed(1)} ms</span>
                  </Tooltip>
                )}
              </span>
            )}
            <IconChevronDown className="shrink-0 text-muted" />
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content align="start" sideOffset={6} className="z-50 w-[26rem] rounded-lg border border-border bg-panel p-2 shadow-2xl">
            <SwitcherList connections={connections.data} loading={connections.isLoading} statusMap={statusMap} />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      {card && selected && !open && (
        <div className="absolute left-0 top-full z-50 mt-2" onMouseEnter={() => hover(true)} onMouseLeave={() => hover(false)}>
          <ConnectionInfoCard c={selected} work={status?.work_status} sys={status?.sys_status} />
        </div>
      )}
      {selectedID && !connecting && (
        <Tooltip content="Disconnect">
          <button aria-label="Disconnect" className="rounded-md p-1.5 text-muted hover:bg-raised hover:text-fg" onClick={() => disconnect(selectedID)}>
            <IconUnplug />
          </button>
        </Tooltip>
      )}
    </div>
  );
}

export function StatusIndicator({ status, hasSys, loading }: { status?: ConnectionStatusDetailsDTO; hasSys: boolean; loading?: boolean }) {
  if (loading) return <span data-testid="status-dot" data-state="loading" className="h-2.5 w-2.5 shrink-0 animate-pulse rounded-full bg-accent" />;
  if (connectFailed(status)) return <IconAlert data-testid="status-dot" data-state="failed" className="shrink-0 text-danger" />;
  const ok = isFullyConnected(status, hasSys);
  return <span data-testid="status-dot" data-state={ok ? "connected" : "disconnected"} className={cn("h-2.5 w-2.5 shrink-0 rounded-full", ok ? "bg-ok" : "bg-danger")} />;
}

function SwitcherList({
  connections,
  loading,
  statusMap,
}: {
  connections: ConnectionDTO[] | undefined;
  loading: boolean;
  statusMap: Record<string, ConnectionStatusDetailsDTO>;
}) {
  const [search, setSearch] = useState("");
  // The entry Return opens; the arrow keys move it through the matches.
  const [highlighted, setHighlighted] = useState(0);
  const setManage = useSetAtom(manageDialogAtom);
  const setOpen = useSetAtom(switcherOpenAtom);
  const { choose } = useConnectionActions();
  const matches = useFuzzySearch(connections ?? NO_CONNECTIONS, search, {
    keys: ["name"],
    threshold: 0.3,
    minMatchCharLength: 1,
    findAllMatches: true,
  });
  if (loading && !connections) return <div className="p-3 text-sm text-muted">Loading connections...</div>;
  if (!connections || connections.length === 0) {
    return (
      <button
        className="w-full p-3 text-left text-sm text-muted hover:text-fg"
        onClick={() => {
          setOpen(false);
          setManage({ open: true, selection: { kind: "create" } });
        }}
      >
        No connections found. Create a new connection
      </button>
    );
  }
  const shown = matches;
  const current = Math.min(highlighted, shown.length - 1);
  const onKeyDown = (e: KeyboardEvent) => {
    const step = { ArrowDown: 1, ArrowUp: -1 }[e.key];
    if (step !== undefined && shown.length > 0) {
      e.preventDefault();
      setHighlighted((current + step + shown.length) % shown.length);
    } else if (e.key === "Enter" && shown[current]) {
      e.preventDefault();
      void choose(shown[current]);
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <Input
        autoFocus
        placeholder="Search connections..."
        value={search}
        onChange={(e) => {
          setSearch(e.target.value);
          setHighlighted(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div className="max-h-96 overflow-y-auto">
        {shown.length === 0 && <div className="p-3 text-sm text-muted">No connections found.</div>}
        {shown.map((c, i) => (
          <SwitcherEntry
            key={c.id}
            c={c}
            status={statusMap[c.id]}
            highlighted={i === current}
            onHighlight={() => setHighlighted(i)}
            onChoose={() => choose(c)}
          />
        ))}
      </div>
    </div>
  );
}

function sideSummary(side: ConnectionDTO["work_connection"], sys: boolean) {
  if (side.context_connection) {
    const label = sys ? "Sys Context:" : "Context: ";
    return side.context_name ? (
      <span>
        {label} {side.context_name}
      </span>
    ) : (
      <span className="inline-flex items-center gap-1">
        {label}
        <Tooltip content={side.context_file_path ?? ""}>
          <IconFile width={12} height={12} />
        </Tooltip>
      </span>
    );
  }
  return sys ? null : <span>{AUTH_LABELS[side.authentication_type ?? "none"]}</span>;
}

function SwitcherEntry({
  c,
  status,
  highlighted,
  onHighlight,
  onChoose,
}: {
  c: ConnectionDTO;
  status?: ConnectionStatusDetailsDTO;
  highlighted: boolean;
  onHighlight: () => void;
  onChoose: () => void;
}) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (highlighted) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [highlighted]);
  const w = c.work_connection;
  const url = w.context_connection ? w.loaded_context_details?.url : w.url;
  const domain = w.context_connection ? w.loaded_context_details?.domain : undefined;
  const work = status?.work_status?.status;
  const green = work === "CONNECTED" && (!c.sys_connection || status?.sys_status?.status === "CONNECTED");
  return (
    <button
      ref={ref}
      data-testid="switcher-entry"
      data-highlighted={highlighted || undefined}
      onClick={onChoose}
      onMouseMove={onHighlight}
      className={cn("flex w-full items-start gap-3 rounded-md px-2.5 py-2 text-left", highlighted && "bg-raised")}
    >
      <span className={cn("mt-1.5 h-2 w-2 shrink-0 rounded-full", green ? "bg-ok" : work ? "bg-danger" : "bg-transparent")} />
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="flex items-center gap-2">
          <span className="truncate font-medium">{c.name}</span>
          {!c.valid && (
            <Tooltip content="Invalid connection configuration. Please check your connection settings.">
              <span className="rounded bg-danger/15 px-1.5 text-[10px] font-semibold text-danger">Invalid</span>
            </Tooltip>
          )}
        </span>
        <span className="truncate font-mono text-xs text-muted">{url}</span>
        <span className="flex flex-wrap gap-x-3 text-xs text-muted">
          {domain && <span>Domain: {domain}</span>}
          {sideSummary(w, false)}
          {c.sys_connection && sideSummary(c.sys_connection, true)}
        </span>
      </span>
    </button>
  );
}

import { useAtom, useAtomValue } from "jotai";
import { cloneElement, useEffect, useState, type ReactNode } from "react";
import { IconAlert, IconChevronDown, IconUnplug } from "@/components/frameIcons";
import { Tooltip, cn } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { moduleOnDemand } from "@/lib/onDemand";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { useConnections } from "./api";
import { connectionStatusMapAtom, justStartedAtom, selectedConnectionIDAtom, switcherOpenAtom } from "./state";
import { connectFailed, hasSysSide, isFullyConnected, isLost } from "./model";
import type { ConnectionStatusDetailsDTO } from "./types";
import { useConnectionActions } from "./useConnectionActions";

const MAX_DOTS = 3;
// The connection card opens after the pointer has rested on the switcher, and
// closes a little sooner after it left.
const cardDelay = (show: boolean) => (show ? 300 : 150);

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

// The list the button opens comes after the first screen.
const switcherMenu = moduleOnDemand(() => import("./SwitcherMenu"));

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
  const hover = useDebouncedCallback(setCard, cardDelay);

  const toggle = (o: boolean) => {
    setOpen(o);
    if (o) void connections.refetch();
  };

  const menu = switcherMenu.use();
  const SwitcherMenu = menu?.SwitcherMenu;
  const ConnectionInfoCard = menu?.ConnectionInfoCard;
  const trigger = (
    <button type="button" className="flex min-w-0 max-w-[28rem] items-center gap-2.5 rounded-md border border-border bg-raised px-3 py-1 text-left hover:bg-border/60">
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
  );

  return (
    <div className="relative flex min-w-0 items-center gap-1" data-testid="connection-switcher">
      <HotkeyBinding hotkey="Meta+o" description="Switch Connection" global enabledInInputs onPress={() => toggle(true)} />
      {SwitcherMenu ? (
        <SwitcherMenu open={open} onOpenChange={toggle} trigger={trigger} connections={connections.data} loading={connections.isLoading} statusMap={statusMap} />
      ) : (
        cloneElement(trigger, { "aria-haspopup": "dialog", "aria-expanded": open, onClick: () => toggle(true) })
      )}
      {card && selected && !open && ConnectionInfoCard && (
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

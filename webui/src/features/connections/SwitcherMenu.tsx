import * as Popover from "@radix-ui/react-popover";
import { useSetAtom } from "jotai";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactElement } from "react";
import { IconFile } from "@/components/icons";
import { Input, Tooltip, cn } from "@/components/ui";
import { useFuzzySearch } from "@/lib/fuzzySearch";
import { manageDialogAtom, switcherOpenAtom } from "./state";
import { AUTH_LABELS, type ConnectionDTO, type ConnectionStatusDetailsDTO } from "./types";
import { useConnectionActions } from "./useConnectionActions";

// The connection switcher's list, opened from its button, and the card its
// name shows on hover. Loaded after the first screen, which shows only the
// button.

export { ConnectionInfoCard } from "./ConnectionInfoCard";

const NO_CONNECTIONS: ConnectionDTO[] = [];

export function SwitcherMenu({
  open,
  onOpenChange,
  trigger,
  connections,
  loading,
  statusMap,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  trigger: ReactElement;
  connections: ConnectionDTO[] | undefined;
  loading: boolean;
  statusMap: Record<string, ConnectionStatusDetailsDTO>;
}) {
  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <Popover.Trigger asChild>{trigger}</Popover.Trigger>
      <Popover.Portal>
        <Popover.Content align="start" sideOffset={6} className="z-50 w-[26rem] rounded-lg border border-border bg-panel p-2 shadow-2xl">
          <SwitcherList connections={connections} loading={loading} statusMap={statusMap} />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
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

import * as Popover from "@radix-ui/react-popover";
import { useAtom } from "jotai";
import { IconActivity, IconTrash, IconX } from "@/components/icons";
import { Button, Tooltip, cn } from "@/components/ui";
import { jumpToTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { ActivityRow } from "./ActivityRow";
import { clearFinished, isRunning, runningText } from "./model";
import { activitiesAtom, activitiesPanelOpenAtom } from "./state";
import { useActivitiesSocket } from "./useActivitiesSocket";

// The activities button of the navigation rail with its pop-over; it keeps the
// connection's activity list while it is shown.
export function ActivitiesButton({ connectionID }: { connectionID: string }) {
  useActivitiesSocket(connectionID);
  const [list, setList] = useAtom(activitiesAtom);
  const [open, setOpen] = useAtom(activitiesPanelOpenAtom);
  const edit = useWorkspaceEdit();
  const running = list.filter(isRunning).length;
  const jump = (tabId: string, child: string) => {
    edit(jumpToTab(tabId, child));
    setOpen(false);
  };
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Tooltip content="Activities">
        <Popover.Trigger asChild>
          <Button size="icon" variant="ghost" aria-label="Activities" className="relative" data-running={running > 0 || undefined}>
            <IconActivity className={cn(running > 0 && "opacity-40")} />
            {running > 0 && (
              <span className="activity-pulse absolute inset-0 m-auto h-4 w-4 overflow-hidden" aria-hidden>
                <IconActivity className="block text-accent" />
              </span>
            )}
            {running > 0 && <span className="absolute right-1 top-1 h-1.5 w-1.5 animate-pulse rounded-full bg-accent" />}
          </Button>
        </Popover.Trigger>
      </Tooltip>
      <Popover.Portal>
        <Popover.Content side="right" align="start" sideOffset={6} className="z-50 w-[500px] rounded-lg border border-border bg-panel shadow-xl" data-testid="activities-panel">
          <div className="flex items-center justify-between border-b border-border px-3 py-2">
            <h2 className="text-sm font-semibold">Activities</h2>
            <Popover.Close aria-label="Close" className="rounded p-1 text-muted hover:bg-raised hover:text-fg">
              <IconX />
            </Popover.Close>
          </div>
          <div className="h-[200px] overflow-y-auto" data-testid="activities-list">
            {list.length === 0 ? (
              <div className="py-8 text-center text-sm text-muted">No activities found</div>
            ) : (
              list.map((a) => <ActivityRow key={a.id} activity={a} connectionID={connectionID} onJump={jump} />)
            )}
          </div>
          <div className="flex items-center justify-between border-t border-border px-3 py-1.5 text-xs text-muted">
            <span data-testid="activities-footer">{runningText(running)}</span>
            <Tooltip content="Clear finished activities">
              <Button size="icon" variant="ghost" aria-label="Clear finished activities" onClick={() => setList(clearFinished)}>
                <IconTrash />
              </Button>
            </Tooltip>
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

import { atom, useAtomValue, useSetAtom } from "jotai";
import { createPortal } from "react-dom";
import { CenteredSpinner } from "@/components/ui";
import { explorerOnDemand } from "@/features/explorer";
import { moduleOnDemand } from "@/lib/onDemand";
import { currentConnectionIDAtom } from "@/state/atoms";
import { isEmptyWorkspace } from "@/workspace/model";
import { viewStateAtom, visibleConnectionIDAtom, workspaceLoadingAtom } from "@/workspace/store";
import { EmptyWorkspace } from "./EmptyWorkspace";
import { useViewStatePersistence } from "./useViewStatePersistence";

// Where the workspace's tabs are drawn: an element of the main column, set by its ref.
const workspaceHostAtom = atom<HTMLElement | null>(null);

// Split panels and tab drag and drop are fetched once the first screen is up.
const slotView = moduleOnDemand(() => import("./SlotView"));

export function Workspace() {
  useViewStatePersistence();
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const loading = useAtomValue(workspaceLoadingAtom);
  const visible = useAtomValue(visibleConnectionIDAtom);
  const viewState = useAtomValue(viewStateAtom);
  const SlotView = slotView.use()?.SlotView;
  // Tabs take drops from the explorer: its drag layer draws them here.
  const dragLayer = explorerOnDemand.use();
  const setHost = useSetAtom(workspaceHostAtom);

  if (!connectionID) return <EmptyWorkspace />;
  if (loading || visible !== connectionID || !viewState || !SlotView || !dragLayer) return <CenteredSpinner />;
  if (isEmptyWorkspace(viewState)) return <EmptyWorkspace />;
  return <div data-testid="workspace" className="h-full w-full" ref={setHost} />;
}

// The tabs of the shown workspace, drawn into the element the workspace keeps
// for them from inside the explorer's drag layer, whose drops they take.
export function WorkspaceSlots() {
  const host = useAtomValue(workspaceHostAtom);
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const viewState = useAtomValue(viewStateAtom);
  const SlotView = slotView.use()?.SlotView;
  if (!host || !connectionID || !viewState || !SlotView) return null;
  return createPortal(<SlotView slot={viewState.tab_slots} connectionID={connectionID} />, host);
}

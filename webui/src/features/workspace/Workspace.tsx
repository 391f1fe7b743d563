import { useAtomValue, useSetAtom } from "jotai";
import { moduleOnDemand } from "@/lib/onDemand";
import { CenteredSpinner } from "@/components/ui";
import { workspaceHostAtom } from "@/features/explorer/hosts";
import { explorerOnDemand } from "@/features/explorer/onDemand";
import { currentConnectionIDAtom } from "@/state/atoms";
import { EmptyWorkspace } from "./EmptyWorkspace";
import { isEmptyWorkspace } from "./model";
import { viewStateAtom, visibleConnectionIDAtom, workspaceLoadingAtom } from "./store";
import { useViewStatePersistence } from "./useViewStatePersistence";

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

// The tabs of the shown workspace, drawn by the explorer's drag layer into
// the element the workspace keeps for them.
export function WorkspaceSlots() {
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const viewState = useAtomValue(viewStateAtom);
  const SlotView = slotView.use()?.SlotView;
  if (!connectionID || !viewState || !SlotView) return null;
  return <SlotView slot={viewState.tab_slots} connectionID={connectionID} />;
}

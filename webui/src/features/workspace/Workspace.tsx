import { useAtomValue } from "jotai";
import { moduleOnDemand } from "@/lib/onDemand";
import { CenteredSpinner } from "@/components/ui";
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
  // Tabs take drops from the explorer: they show inside its drag area.
  const dragArea = explorerOnDemand.use();

  if (!connectionID) return <EmptyWorkspace />;
  if (loading || visible !== connectionID || !viewState || !SlotView || !dragArea) return <CenteredSpinner />;
  if (isEmptyWorkspace(viewState)) return <EmptyWorkspace />;
  return (
    <div data-testid="workspace" className="h-full w-full">
      <SlotView slot={viewState.tab_slots} connectionID={connectionID} />
    </div>
  );
}

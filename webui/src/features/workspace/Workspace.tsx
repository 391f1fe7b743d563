import { useAtomValue } from "jotai";
import { CenteredSpinner } from "@/components/ui";
import { currentConnectionIDAtom } from "@/state/atoms";
import { EmptyWorkspace } from "./EmptyWorkspace";
import { isEmptyWorkspace } from "./model";
import { SlotView } from "./SlotView";
import { viewStateAtom, visibleConnectionIDAtom, workspaceLoadingAtom } from "./store";
import { useViewStatePersistence } from "./useViewStatePersistence";

export function Workspace() {
  useViewStatePersistence();
  const connectionID = useAtomValue(currentConnectionIDAtom);
  const loading = useAtomValue(workspaceLoadingAtom);
  const visible = useAtomValue(visibleConnectionIDAtom);
  const viewState = useAtomValue(viewStateAtom);

  if (!connectionID) return <EmptyWorkspace />;
  if (loading || visible !== connectionID || !viewState) return <CenteredSpinner />;
  if (isEmptyWorkspace(viewState)) return <EmptyWorkspace />;
  return (
    <div data-testid="workspace" className="h-full w-full">
      <SlotView slot={viewState.tab_slots} connectionID={connectionID} />
    </div>
  );
}

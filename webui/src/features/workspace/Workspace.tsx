import { useAtomValue } from "jotai";
import { lazy, Suspense } from "react";
import { CenteredSpinner } from "@/components/ui";
import { currentConnectionIDAtom } from "@/state/atoms";
import { EmptyWorkspace } from "./EmptyWorkspace";
import { isEmptyWorkspace } from "./model";
import { viewStateAtom, visibleConnectionIDAtom, workspaceLoadingAtom } from "./store";
import { useViewStatePersistence } from "./useViewStatePersistence";

// Split panels and tab drag and drop load with the first open tab.
const SlotView = lazy(() => import("./SlotView").then((m) => ({ default: m.SlotView })));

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
      <Suspense fallback={<CenteredSpinner />}>
        <SlotView slot={viewState.tab_slots} connectionID={connectionID} />
      </Suspense>
    </div>
  );
}

import { loadContentPalette, loadCreatePalette } from "@/features/palettes";
import { moduleOnDemand } from "@/lib/onDemand";

// The explorer and what a drop from it does (inside the drag area that spans
// the sidebar and the workspace, DragArea.tsx) arrive together, after the
// first screen: the workspace shows tabs only once drops work. They wait for the
// palettes, whose key bindings come with them, so that the palettes' keys
// work as soon as the explorer shows.
export const explorerOnDemand = moduleOnDemand(async () => {
  const [deferred] = await Promise.all([
    import("./deferred"),
    loadContentPalette(),
    loadCreatePalette(),
  ]);
  return deferred;
});

import { moduleOnDemand } from "@/lib/onDemand";

// The explorer and the drag area that spans it and the workspace arrive
// together, after the first screen: the explorer never shows outside the drag
// area, and the workspace shows tabs only inside it. They wait for the
// palettes, whose key bindings come with them, so that the palettes' keys
// work as soon as the explorer shows.
export const explorerOnDemand = moduleOnDemand(async () => {
  const [deferred] = await Promise.all([
    import("./deferred"),
    import("@/features/palettes/ContentPalette"),
    import("@/features/palettes/CreatePalette"),
  ]);
  return deferred;
});

// What the explorer adds to the window once the first screen is up (see onDemand.ts).
export { ExplorerDragProvider } from "./dnd";
export { ExplorerNavigation } from "./ExplorerNavigation";

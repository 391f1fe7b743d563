// What the explorer adds to the window once the first screen is up (see onDemand.ts).
export { ExplorerDrops } from "./dnd";
export { ExplorerNavigation } from "./ExplorerNavigation";

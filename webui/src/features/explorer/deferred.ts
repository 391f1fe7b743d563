// What the explorer adds to the window once the first screen is up (see onDemand.ts).
export { ExplorerDragLayer } from "./DragLayer";

// The explorer and its drag and drop, as the app and other features see them.
export { ExplorerDragArea } from "./DragArea";
export { explorerHostAtom } from "./hosts";
export { explorerOnDemand } from "./onDemand";

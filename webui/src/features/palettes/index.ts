// The content and create palettes and the command palette's state, as the app and other features see them.
export { PaletteHotkeys } from "./PaletteHotkeys";
export { commandPaletteOpenAtom, contentPaletteOpenAtom, createPaletteOpenAtom } from "./state";
export const loadContentPalette = () => import("./ContentPalette");
export const loadCreatePalette = () => import("./CreatePalette");

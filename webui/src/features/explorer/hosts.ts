import { atom } from "jotai";

// Where the explorer's drag layer draws the explorer: an element of the
// sidebar, set by its ref.
export const explorerHostAtom = atom<HTMLElement | null>(null);

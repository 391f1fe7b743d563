import { atom } from "jotai";

// Where the explorer's drag layer draws the explorer and the workspace's tabs:
// elements of the sidebar and of the main column, set by their refs.
export const explorerHostAtom = atom<HTMLElement | null>(null);
export const workspaceHostAtom = atom<HTMLElement | null>(null);

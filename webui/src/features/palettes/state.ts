import { atom } from "jotai";

export const contentPaletteOpenAtom = atom(false);
export const createPaletteOpenAtom = atom(false);
export const commandPaletteOpenAtom = atom(false);

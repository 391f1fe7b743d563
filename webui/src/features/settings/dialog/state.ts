import { atom } from "jotai";

export const settingsDialogOpenAtom = atom(false);

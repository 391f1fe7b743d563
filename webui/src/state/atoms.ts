import { atom } from "jotai";

export const currentConnectionIDAtom = atom<string | undefined>(undefined);
export const jetStreamEnabledAtom = atom<boolean | undefined>(undefined);
export const sysConnectionConfiguredAtom = atom<boolean | undefined>(undefined);

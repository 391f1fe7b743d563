import { atom } from "jotai";
import type { ActivityStatusDTO } from "./model";

export const activitiesAtom = atom<ActivityStatusDTO[]>([]);
export const activitiesPanelOpenAtom = atom(false);

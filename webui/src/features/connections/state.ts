import { atom } from "jotai";
import type { ApiError } from "@/api/apiClient";
import type { ConnectionStatusDetailsDTO } from "./types";

export const connectionStatusMapAtom = atom<Record<string, ConnectionStatusDetailsDTO>>({});
export const selectedConnectionIDAtom = atom<string | undefined>(undefined);
export const connectInFlightAtom = atom(false);
export const justStartedAtom = atom(false);
export const connectErrorAtom = atom<ApiError | Error | undefined>(undefined);
// The layout shows a large spinner in place of the workspace while this is set.
export const connectingAtom = atom(false);

export type ManageSelection = { kind: "create" } | { kind: "connection"; id: string };
export const manageDialogAtom = atom<{ open: boolean; selection: ManageSelection }>({
  open: false,
  selection: { kind: "create" },
});
export const switcherOpenAtom = atom(false);
export const openInDialogAtom = atom<{ id: string; name: string } | undefined>(undefined);
export const invalidDialogAtom = atom<string | undefined>(undefined);

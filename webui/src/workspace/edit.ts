import type { ConnectionViewState } from "./model";

// How the workspace is edited: each operation (operations.ts) is an Edit of a
// working copy. Side effects that leave the model (aborting the activities of
// closed or replaced tabs) are collected and carried out by the caller. The
// operations live apart: the store, which the first screen holds, needs none.
export interface Effects {
  abortTabIds: string[];
}

export type Edit = (draft: ConnectionViewState, fx: Effects) => void;

export interface EditResult {
  state: ConnectionViewState;
  abortTabIds: string[];
}

export function applyEdit(vs: ConnectionViewState, edit: Edit): EditResult {
  const draft = structuredClone(vs);
  const fx: Effects = { abortTabIds: [] };
  edit(draft, fx);
  return { state: draft, abortTabIds: fx.abortTabIds };
}

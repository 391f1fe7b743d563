import { api } from "@/api/api";
import { ApiError, encode } from "@/api/apiClient";
import { defaultViewState, type ConnectionViewState } from "./model";

interface LoadedViewState {
  state: ConnectionViewState;
  // False when the saved workspace could not be read for another reason than
  // its absence: saving the default one would overwrite it.
  savable: boolean;
}

export async function loadViewState(connectionID: string): Promise<LoadedViewState> {
  try {
    const saved = await api.get<ConnectionViewState>(`/api/connections/${encode(connectionID)}/view-state`);
    if (saved && typeof saved === "object" && saved.tab_slots) {
      return { state: { ...saved, connection_id: connectionID }, savable: true };
    }
  } catch (err) {
    // 404: nothing saved yet, or not readable; start with the default workspace.
    if (!(err instanceof ApiError && err.status === 404)) {
      return { state: defaultViewState(connectionID), savable: false };
    }
  }
  return { state: defaultViewState(connectionID), savable: true };
}

export async function saveViewState(vs: ConnectionViewState, signal?: AbortSignal) {
  await api.put(`/api/connections/${encode(vs.connection_id)}/view-state`, vs, { keepalive: true, signal });
}

export async function abortActivitiesOfTab(connectionID: string, tabId: string) {
  try {
    await api.put(`/api/connections/${encode(connectionID)}/activities/abort-for-tab/${encode(tabId)}`);
  } catch (e) {
    console.error("failed to abort activities of tab", tabId, e);
  }
}

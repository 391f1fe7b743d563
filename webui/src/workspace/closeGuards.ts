// Tabs that ask before they close. A page holding unsaved work (a form)
// registers a guard for its tab; closing that tab on its own (its key, its
// close button, its menu's "Close") asks the page instead, which shows its
// own question and closes the tab if the user agrees. A tab of a route that
// asks, closed while in the background, is brought forward and asked as soon
// as its page is back.
import { useEffect, useEffectEvent } from "react";

type Ask = () => void;

const guards = new Map<string, Ask>();
const askOnArrival = new Set<string>();

export function registerCloseGuard(tabId: string, ask: Ask): () => void {
  guards.set(tabId, ask);
  if (askOnArrival.delete(tabId)) ask();
  return () => {
    if (guards.get(tabId) === ask) guards.delete(tabId);
  };
}

export type CloseDecision = "ask" | "bring-forward" | "close";

// What closing the tab does now: ask its page, bring it forward to ask once
// its page shows, or close it.
export function closeDecision(tab: { id: string; active: boolean }, routeAsks: boolean): CloseDecision {
  const ask = guards.get(tab.id);
  if (ask) {
    ask();
    return "ask";
  }
  if (routeAsks && !tab.active) {
    askOnArrival.add(tab.id);
    return "bring-forward";
  }
  askOnArrival.delete(tab.id);
  return "close";
}

// Registers the page's question for its own tab while the page shows.
export function useCloseGuard(tabId: string, enabled: boolean, ask: Ask) {
  const onAsk = useEffectEvent(ask);
  useEffect(() => {
    if (!enabled) return;
    return registerCloseGuard(tabId, () => onAsk());
  }, [tabId, enabled]);
}

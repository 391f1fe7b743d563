// Tabs that ask before they close. A page holding unsaved work (a form)
// registers a guard for its tab; closing that tab on its own (its key, its
// close button, its menu's "Close") asks the page instead, which shows its
// own question and closes the tab if the user agrees. A tab of a route that
// asks, closed while in the background, is brought forward and asked as soon
// as its page is back. Closing several tabs at once asks the same way, one
// such tab after another.
import { useEffect, useEffectEvent, useState } from "react";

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

// Whether closing the tab asks its page (now or once it is brought forward).
export function asksBeforeClose(tab: { id: string; active: boolean }, routeAsks: boolean): boolean {
  return guards.has(tab.id) || (routeAsks && !tab.active);
}

// Several tabs being closed that ask first: the one asked now and those
// asked after it, each once the page before was left. `bringForward` shows a
// tab and says whether it is still there.
interface Round {
  asked: string;
  rest: string[];
  bringForward: (tabId: string) => boolean;
}
let round: Round | undefined;

function askFirstOf(tabIds: string[], bringForward: Round["bringForward"]) {
  for (const [i, id] of tabIds.entries()) {
    if (!bringForward(id)) continue;
    round = { asked: id, rest: tabIds.slice(i + 1), bringForward };
    const ask = guards.get(id);
    if (ask) ask();
    else askOnArrival.add(id);
    return;
  }
}

// Asks the pages of the tabs in turn, as closing each alone would.
export function askInTurn(tabIds: string[], bringForward: Round["bringForward"]) {
  round = undefined;
  askFirstOf(tabIds, bringForward);
}

// The page's question was answered: after leaving (its tab closed) the next
// tab of the round is asked; staying ends the round, the other tabs stay.
export function closeAnswered(tabId: string, left: boolean) {
  if (round?.asked !== tabId) return;
  const { rest, bringForward } = round;
  round = undefined;
  if (left) askFirstOf(rest, bringForward);
}

// Registers the page's question for its own tab while the page shows.
export function useCloseGuard(tabId: string, enabled: boolean, ask: Ask) {
  const onAsk = useEffectEvent(ask);
  useEffect(() => {
    if (!enabled) return;
    return registerCloseGuard(tabId, () => onAsk());
  }, [tabId, enabled]);
}

// A form's question before its tab closes, for the page to show while
// `asking`: its Cancel button asks, and so do closes of its tab.
export function useLeaveQuestion(tabId: string, enabled: boolean) {
  const [asking, setAsking] = useState(false);
  useCloseGuard(tabId, enabled, () => setAsking(true));
  return {
    asking,
    ask: () => setAsking(true),
    stay: () => {
      setAsking(false);
      closeAnswered(tabId, false);
    },
    // After the page closed its tab.
    left: () => closeAnswered(tabId, true),
  };
}

import type { Tab, TabSlot } from "./model";
import { isLeaf } from "./model";

// Depth first: the area itself, then the first child's subtree, then the second's.
export function* walkSlots(slot: TabSlot): Generator<TabSlot> {
  yield slot;
  if (slot.left_or_top) yield* walkSlots(slot.left_or_top);
  if (slot.right_or_bottom) yield* walkSlots(slot.right_or_bottom);
}

export function findSlot(root: TabSlot, id: string | undefined): TabSlot | undefined {
  if (!id) return undefined;
  for (const s of walkSlots(root)) if (s.id === id) return s;
  return undefined;
}

export function findFocusedSlot(root: TabSlot): TabSlot | undefined {
  for (const s of walkSlots(root)) if (s.focused) return s;
  return undefined;
}

export function findParent(root: TabSlot, id: string): TabSlot | undefined {
  for (const s of walkSlots(root)) {
    if (s.left_or_top?.id === id || s.right_or_bottom?.id === id) return s;
  }
  return undefined;
}

export function findTab(root: TabSlot, tabId: string): { slot: TabSlot; tab: Tab } | undefined {
  for (const slot of walkSlots(root)) {
    const tab = slot.tabs?.find((t) => t.id === tabId);
    if (tab) return { slot, tab };
  }
  return undefined;
}

export function firstLeaf(slot: TabSlot): TabSlot {
  let s = slot;
  while (!isLeaf(s)) s = (s.left_or_top ?? s.right_or_bottom)!;
  return s;
}

export function focusSlot(root: TabSlot, id: string): void {
  for (const s of walkSlots(root)) s.focused = s.id === id;
}

export function activeTab(slot: TabSlot): Tab | undefined {
  return slot.tabs?.find((t) => t.active);
}

export function leaves(root: TabSlot): TabSlot[] {
  return [...walkSlots(root)].filter(isLeaf);
}

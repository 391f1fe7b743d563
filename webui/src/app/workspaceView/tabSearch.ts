// Ranks a tab label against the overflow list's search text (higher first);
// undefined drops the tab.
export function rankTabLabel(label: string, text: string): number | undefined {
  const t = text.trim().toLowerCase();
  const l = label.toLowerCase();
  if (t === "") return 0.5;
  if (l === t) return 1;
  if (l.startsWith(t)) return 0.8;
  if (t.split(/\s+/).every((w) => l.includes(w))) return 0.3;
  return undefined;
}

export function searchTabs<T extends { label: string }>(tabs: T[], text: string): T[] {
  return tabs
    .map((tab, i) => ({ tab, i, rank: rankTabLabel(tab.label, text) }))
    .filter((x) => x.rank !== undefined)
    .sort((a, b) => b.rank! - a.rank! || a.i - b.i)
    .map((x) => x.tab);
}

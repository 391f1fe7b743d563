import type { IFuseOptions } from "fuse.js";
import { useEffect, useMemo, useState } from "react";

type FuseClass = typeof import("fuse.js").default;

// fuse.js is fetched on first use, not with the first screen.
let loading: Promise<FuseClass> | undefined;
function loadFuse(): Promise<FuseClass> {
  loading ??= import("fuse.js").then((m) => m.default);
  return loading;
}

// The items matching the query, best first; all items for a blank query.
// Until fuse.js has arrived (a moment after first use) the match is a plain
// case-insensitive substring match on the first key.
export function useFuzzySearch<T>(items: T[], query: string, options: IFuseOptions<T> & { keys: string[] }): T[] {
  const [Fuse, setFuse] = useState<FuseClass | undefined>(undefined);
  useEffect(() => {
    let live = true;
    void loadFuse().then((f) => live && setFuse(() => f));
    return () => {
      live = false;
    };
  }, []);
  const optionsKey = JSON.stringify(options);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- options are compared by value
  const fuse = useMemo(() => (Fuse ? new Fuse(items, options) : undefined), [Fuse, items, optionsKey]);
  const text = query.trim();
  if (!text) return items;
  if (fuse) return fuse.search(text).map((r) => r.item);
  const needle = text.toLowerCase();
  const key = options.keys[0];
  return items.filter((item) => String((item as Record<string, unknown>)[key] ?? "").toLowerCase().includes(needle));
}

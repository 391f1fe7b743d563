import { useEffect, useState } from "react";
import { relativeTimeText } from "@/lib/notation/relativeTime";

// A point in time as its distance from now (or `base`) in words, recomputed every second.
export function RelativeTime({
  time,
  base,
  decimals = 0,
  hidePrefixSuffix = false,
}: {
  time: Date | string | number;
  base?: Date | string | number;
  decimals?: number;
  hidePrefixSuffix?: boolean;
}) {
  const now = useNow(base === undefined);
  const baseTime = base === undefined ? now : new Date(base).getTime();
  return <span>{relativeTimeText(time, { base: baseTime, decimals, hidePrefixSuffix })}</span>;
}

// The current time, ticking every second while `ticking`.
export function useNow(ticking = true): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [ticking]);
  return now;
}

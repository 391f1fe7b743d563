import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { markerInterval, markerPosition, nearEndWhileFast, ScrollSpeed, SCROLL_TRIGGER_INTERVAL_MS } from "./scrollSpeed";

export const DEFAULT_END_THRESHOLD = 800;

export interface InfiniteScrollOptions {
  onEndReached: () => void;
  hasNextPage: boolean;
  isLoadingNext: boolean;
  threshold?: number;
}

// Asks for the next page from two triggers sharing the time of the last request:
// fast downward scrolling near the end, and an invisible marker line coming into
// view. Returns the scroll handler and the ref of the marker, which it places.
export function useInfiniteScroll(
  scroller: RefObject<HTMLElement | null>,
  rowCount: number,
  totalHeight: number,
  opts: InfiniteScrollOptions | undefined,
) {
  const marker = useRef<HTMLDivElement>(null);
  const speed = useRef(new ScrollSpeed());
  const lastRequest = useRef(0);
  const latest = useRef({ opts, rowCount });
  useEffect(() => {
    latest.current = { opts, rowCount };
  });
  const threshold = opts?.threshold ?? DEFAULT_END_THRESHOLD;

  const canRequest = () => {
    const { opts: o, rowCount: n } = latest.current;
    return !!o && o.hasNextPage && !o.isLoadingNext && n > 0;
  };
  const request = () => {
    lastRequest.current = performance.now();
    latest.current.opts?.onEndReached();
  };

  const onScroll = (el: HTMLElement) => {
    const now = performance.now();
    speed.current.record(el.scrollTop, now);
    if (!canRequest()) return;
    if (now - lastRequest.current < SCROLL_TRIGGER_INTERVAL_MS) return;
    if (nearEndWhileFast(speed.current, el.scrollTop, el.scrollHeight, el.clientHeight, threshold)) request();
  };

  const enabled = !!opts;
  const loading = opts?.isLoadingNext ?? false;
  // The marker moves only when the rows, their height or the loading state
  // change, with the speed of that moment: moved on every scroll event, it
  // could run ahead of a jump to the bottom and stay above the view for good.
  useLayoutEffect(() => {
    const root = scroller.current;
    const line = marker.current;
    if (!enabled || !root || !line) return;
    line.style.top = `${markerPosition(totalHeight, threshold, speed.current.average, root.clientHeight)}px`;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const io = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting) || !canRequest()) return;
        const wait = lastRequest.current + markerInterval(speed.current) - performance.now();
        if (wait <= 0) {
          request();
          return;
        }
        // Too soon after the last request: look again once the interval has
        // passed, since a marker that stays in view reports nothing new.
        clearTimeout(retry);
        retry = setTimeout(() => {
          io.unobserve(line);
          io.observe(line);
        }, wait);
      },
      { root },
    );
    io.observe(line);
    return () => {
      clearTimeout(retry);
      io.disconnect();
    };
  }, [enabled, scroller, rowCount, totalHeight, loading, threshold]);

  return { onScroll, marker };
}

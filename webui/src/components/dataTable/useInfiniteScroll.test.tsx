// @vitest-environment jsdom
import { render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MARKER_INTERVAL_MS } from "./scrollSpeed";
import { useInfiniteScroll, type InfiniteScrollOptions } from "./useInfiniteScroll";

// jsdom has no IntersectionObserver: this one reports the marker as in view
// whenever it starts observing it, as browsers do for a visible target.
class VisibleMarkerObserver {
  constructor(private readonly callback: IntersectionObserverCallback) {}
  observe(target: Element) {
    queueMicrotask(() => this.callback([{ isIntersecting: true, target } as IntersectionObserverEntry], this as never));
  }
  unobserve() {}
  disconnect() {}
}

function Table({ rows, opts }: { rows: number; opts: InfiniteScrollOptions }) {
  const scroller = useRef<HTMLDivElement>(null);
  const marker = useRef<HTMLDivElement>(null);
  useInfiniteScroll(scroller, marker, rows, rows * 20, opts);
  return (
    <div ref={scroller}>
      <div ref={marker} />
    </div>
  );
}

describe("useInfiniteScroll", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    vi.stubGlobal("IntersectionObserver", VisibleMarkerObserver);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("asks again for a page when one arrived too soon and the marker stayed in view", async () => {
    const onEndReached = vi.fn();
    const opts = (loading: boolean) => ({ onEndReached, hasNextPage: true, isLoadingNext: loading });
    await vi.advanceTimersByTimeAsync(1000); // the clock of a page that has been open a while
    const view = render(<Table rows={50} opts={opts(false)} />);
    await vi.advanceTimersByTimeAsync(0);
    expect(onEndReached).toHaveBeenCalledTimes(1);

    // The next page arrives at once, with the marker still in view.
    view.rerender(<Table rows={50} opts={opts(true)} />);
    view.rerender(<Table rows={100} opts={opts(false)} />);
    await vi.advanceTimersByTimeAsync(0);
    expect(onEndReached).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(MARKER_INTERVAL_MS);
    expect(onEndReached).toHaveBeenCalledTimes(2);
  });
});

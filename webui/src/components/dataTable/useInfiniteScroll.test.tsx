// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MARKER_INTERVAL_MS } from "./scrollSpeed";
import { useInfiniteScroll } from "./useInfiniteScroll";

// A list of 120 rows in pages of 50, shown in 618 px; rows are 35 px high and
// a page arrives 100 ms after it is asked for, unless a case says otherwise.
const VIEW = 618;
const PAGE = 50;
const ALL = 120;
const THRESHOLD = 500;
const ARRIVAL_MS = 100;
const FRAME_MS = 16;

// jsdom lays nothing out and has no IntersectionObserver. This one knows the
// list's geometry: the scroller shows [scrollTop, scrollTop + VIEW) and the
// marker is the 1 px line at its style's `top`. Like a browser's, it reports
// a target once when it starts observing it, and after that only when a frame
// finds that it came into or went out of view; a marker passed over between
// two frames is never seen.
class GeometryObserver {
  static live = new Set<GeometryObserver>();
  private readonly seen = new Map<Element, boolean | undefined>();
  private readonly root: HTMLElement;

  constructor(
    private readonly callback: IntersectionObserverCallback,
    options: IntersectionObserverInit,
  ) {
    this.root = options.root as HTMLElement;
    GeometryObserver.live.add(this);
  }
  observe(target: Element) {
    this.seen.set(target, undefined);
  }
  unobserve(target: Element) {
    this.seen.delete(target);
  }
  disconnect() {
    this.seen.clear();
    GeometryObserver.live.delete(this);
  }
  frame() {
    const changed: IntersectionObserverEntry[] = [];
    for (const [target, before] of this.seen) {
      const top = parseFloat((target as HTMLElement).style.top);
      const inView = top + 1 > this.root.scrollTop && top < this.root.scrollTop + VIEW;
      if (inView === before) continue;
      this.seen.set(target, inView);
      changed.push({ isIntersecting: inView, target } as IntersectionObserverEntry);
    }
    if (changed.length > 0) this.callback(changed, this as unknown as IntersectionObserver);
  }
}

// One rendered frame: every observer looks at its targets.
const frame = () => GeometryObserver.live.forEach((o) => o.frame());

interface ListShape {
  rowHeight?: number;
  arrivalMs?: number;
}

function List({ rowHeight, arrivalMs, onAsk }: Required<ListShape> & { onAsk: () => void }) {
  const scroller = useRef<HTMLDivElement>(null);
  const [rows, setRows] = useState(PAGE);
  const [loading, setLoading] = useState(false);
  const { onScroll, marker } = useInfiniteScroll(scroller, rows, rows * rowHeight, {
    onEndReached: () => {
      onAsk();
      setLoading(true);
      setTimeout(() => {
        setRows((n) => Math.min(n + PAGE, ALL));
        setLoading(false);
      }, arrivalMs);
    },
    hasNextPage: rows < ALL,
    isLoadingNext: loading,
    threshold: THRESHOLD,
  });
  return (
    <div ref={scroller} data-testid="scroller" data-rows={rows} onScroll={(e) => onScroll(e.currentTarget)}>
      <div ref={marker} />
    </div>
  );
}

function renderList({ rowHeight = 35, arrivalMs = ARRIVAL_MS }: ListShape = {}) {
  const onAsk = vi.fn();
  const view = render(<List rowHeight={rowHeight} arrivalMs={arrivalMs} onAsk={onAsk} />);
  const el = view.getByTestId("scroller");
  let top = 0;
  Object.defineProperty(el, "clientHeight", { get: () => VIEW });
  Object.defineProperty(el, "scrollHeight", { get: () => Number(el.dataset.rows) * rowHeight });
  Object.defineProperty(el, "scrollTop", { get: () => top });
  const bottom = () => Math.max(0, el.scrollHeight - VIEW);
  return {
    onAsk,
    rows: () => Number(el.dataset.rows),
    bottom,
    // The user moves the list; at its end there is nothing to move and no
    // scroll event.
    scrollTo: (offset: number) => {
      const next = Math.min(Math.max(0, offset), bottom());
      if (next === top) return;
      top = next;
      fireEvent.scroll(el);
    },
    offset: () => top,
  };
}

type List = ReturnType<typeof renderList>;

// Lets `ms` pass a frame at a time.
async function wait(ms: number) {
  for (let t = 0; t < ms; t += FRAME_MS) {
    await act(() => vi.advanceTimersByTimeAsync(FRAME_MS));
    act(frame);
  }
}

// A user's next move and the time until the one after it.
type User = (list: List) => Promise<void>;

const wheelSteps =
  (pauseMs: number): User =>
  async (list) => {
    list.scrollTo(list.offset() + 100);
    await wait(pauseMs);
  };

const jumpsToBottom: User = async (list) => {
  list.scrollTo(list.bottom());
  await wait(400);
};

// Wheels down to the end of the list, and from then on jumps to the bottom.
const wheelThenJumps = (pauseMs: number): User => {
  let beenAtBottom = false;
  return async (list) => {
    beenAtBottom ||= list.offset() === list.bottom();
    await (beenAtBottom ? jumpsToBottom : wheelSteps(pauseMs))(list);
  };
};

describe("useInfiniteScroll", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    vi.stubGlobal("IntersectionObserver", GeometryObserver);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  // Each user goes only down, one move per step, until the whole list is loaded
  // or nothing is left to scroll to.
  it.each<[string, () => User, ListShape]>([
    ["wheel steps of 100 px per frame", () => wheelSteps(FRAME_MS), {}],
    // 1750 px in 400 ms: too slow for the fast-scroll trigger, fast enough to
    // lift a marker placed from the latest speed above the view.
    ["a jump to the bottom every 400 ms", () => jumpsToBottom, {}],
    // The page arrives while the user waits at the bottom after scrolling at
    // 4 px/ms: a marker placed that far ahead lies above the bottom's view.
    ["wheel steps at 4 px/ms to the end, then jumps to the bottom", () => wheelThenJumps(25), { arrivalMs: 300 }],
  ])("loads every page for %s", async (_, makeUser, shape) => {
    await act(() => vi.advanceTimersByTimeAsync(1000)); // the clock of a page that has been open a while
    const list = renderList(shape);
    const user = makeUser();
    act(frame);
    for (let i = 0; i < 200 && !(list.rows() === ALL && list.offset() === list.bottom()); i++) await user(list);
    expect(list.rows()).toBe(ALL);
    expect(list.onAsk).toHaveBeenCalledTimes(2);
  });

  it("asks again for a page that arrived too soon while the marker stayed in view", async () => {
    await act(() => vi.advanceTimersByTimeAsync(1000));
    // Rows of 5 px: every page fits the view, and so does the marker.
    const list = renderList({ rowHeight: 5 });
    act(frame);
    expect(list.onAsk).toHaveBeenCalledTimes(1);

    await wait(ARRIVAL_MS);
    expect(list.rows()).toBe(2 * PAGE);
    expect(list.onAsk).toHaveBeenCalledTimes(1);
    await wait(MARKER_INTERVAL_MS - ARRIVAL_MS);
    expect(list.onAsk).toHaveBeenCalledTimes(2);
    await wait(ARRIVAL_MS);
    expect(list.rows()).toBe(ALL);
  });
});

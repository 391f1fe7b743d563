// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeIdlePeriods } from "@/lib/fakeIdlePeriods";
import { fetchModulesAhead } from "@/lib/fetchAhead";
import { moduleOnDemand } from "@/lib/onDemand";
import { PrefetchCodeEditor } from "./CodeEditor";
import { startWorkersAhead } from "./monaco";

// The editor library does not run under jsdom: its module and the editors'
// stand in for it, and the fetching ahead of its files is only recorded.
vi.mock("@/lib/fetchAhead", () => ({ fetchModulesAhead: vi.fn(() => Promise.resolve()) }));
vi.mock("./monaco", () => ({ startWorkersAhead: vi.fn() }));
vi.mock("./CodeEditorImpl", () => ({ default: () => null }));
vi.mock("./DiffEditorImpl", () => ({ default: () => null }));

// A promise the test settles.
function pending<T>() {
  let settle!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (settle = resolve));
  return { promise, settle };
}

function renderPrefetch(queryClient = new QueryClient()) {
  render(
    <QueryClientProvider client={queryClient}>
      <PrefetchCodeEditor />
    </QueryClientProvider>,
  );
}

// Lets the promises already settled run their callbacks.
const settledPromisesRun = () => act(async () => undefined);

describe("PrefetchCodeEditor", () => {
  afterEach(() => {
    cleanup();
    vi.clearAllMocks();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("fetches the editor's code soon, busy page or not, while the page's requests are under way, and runs it once they have answered and nobody has touched the page for a second", async () => {
    const periods = fakeIdlePeriods();
    vi.useFakeTimers({ toFake: ["Date"] });
    const queryClient = new QueryClient();
    const answer = pending<string>();
    void queryClient.prefetchQuery({ queryKey: ["page"], queryFn: () => answer.promise });
    renderPrefetch(queryClient);

    periods.timeOut();
    expect(fetchModulesAhead).toHaveBeenCalledTimes(1);
    await settledPromisesRun();
    vi.advanceTimersByTime(1000);
    periods.idle(50);
    await settledPromisesRun();
    expect(startWorkersAhead).not.toHaveBeenCalled();

    await act(async () => answer.settle("answered"));
    periods.idle(50);
    await settledPromisesRun();
    expect(startWorkersAhead).toHaveBeenCalledTimes(1);
  });

  it("fetches the editor's code only once the parts of the application asked for have arrived", async () => {
    const periods = fakeIdlePeriods();
    const arrival = pending<object>();
    const part = moduleOnDemand(() => arrival.promise);
    part.prefetch();
    renderPrefetch();

    periods.timeOut();
    expect(fetchModulesAhead).not.toHaveBeenCalled();
    await act(async () => arrival.settle({}));
    periods.timeOut();
    expect(fetchModulesAhead).toHaveBeenCalledTimes(1);
  });
});

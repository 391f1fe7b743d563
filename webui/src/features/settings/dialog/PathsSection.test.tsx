// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { writeHeldChangesWhenLeaving } from "@/lib/pendingWrites";
import { PathsSection, SAVE_DELAY_MS } from "./PathsSection";
import type { GlobalSettingsDTO } from "./pathsModel";

// No backend in this test: the global settings live here, every save is
// recorded and stored, and a test may hold the saves' answers back.
const backend = vi.hoisted(() => ({
  stored: undefined as unknown as GlobalSettingsDTO,
  readAnswered: Promise.resolve(),
  saveAnswered: Promise.resolve(),
  saves: [] as GlobalSettingsDTO[],
  reads: 0,
}));
vi.mock("@/api/api", () => ({
  api: {
    get: async (path: string) => {
      if (path.endsWith("/shell_info")) return "/bin/sh";
      backend.reads++;
      const stored = structuredClone(backend.stored);
      await backend.readAnswered;
      return stored;
    },
    put: async (_path: string, body: GlobalSettingsDTO) => {
      backend.saves.push(body);
      await backend.saveAnswered;
      backend.stored = structuredClone(body);
      return structuredClone(body);
    },
  },
}));

// The section as the open dialog shows it, once the settings are loaded;
// closing the dialog unmounts it. Dialogs of one page share its query client.
async function openPaths(qc: QueryClient = createQueryClient()) {
  const view = render(
    <QueryClientProvider client={qc}>
      <PathsSection />
    </QueryClientProvider>,
  );
  const input = await screen.findByLabelText<HTMLInputElement>("NSC Path");
  return { input, close: view.unmount };
}

// The page hidden for a moment, as when its window is minimised.
function hidePage() {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
  document.dispatchEvent(new Event("visibilitychange"));
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
}

const savedPaths = () => backend.saves.map((body) => body.nsc.binary_path);

describe("the settings' paths save", () => {
  beforeAll(() => writeHeldChangesWhenLeaving());
  beforeEach(() => {
    backend.stored = { nsc: { binary_path: "/p2" }, windows_shell: "cmd" };
    backend.readAnswered = Promise.resolve();
    backend.saveAnswered = Promise.resolve();
    backend.saves = [];
    backend.reads = 0;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("saves a path typed just before the dialog closes as it closes", async () => {
    const { input, close } = await openPaths();
    vi.useFakeTimers();
    fireEvent.change(input, { target: { value: "/opt/nsc" } });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS - 1));
    close();
    await vi.waitFor(() => expect(savedPaths()).toEqual(["/opt/nsc"]));
    await act(() => vi.runAllTimersAsync());
    expect(savedPaths()).toEqual(["/opt/nsc"]);
  });

  it("saves once after the last key press, and nothing more when the dialog closes", async () => {
    const { input, close } = await openPaths();
    vi.useFakeTimers();
    for (const value of ["/o", "/op", "/opt"]) fireEvent.change(input, { target: { value } });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS - 1));
    expect(savedPaths()).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    await vi.waitFor(() => expect(savedPaths()).toEqual(["/opt"]));
    close();
    await act(() => vi.runAllTimersAsync());
    expect(savedPaths()).toEqual(["/opt"]);
  });

  it("saves once when Enter is pressed before the delay has passed", async () => {
    const { input } = await openPaths();
    vi.useFakeTimers();
    fireEvent.change(input, { target: { value: "/opt" } });
    fireEvent.submit(screen.getByTestId("paths-form"));
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS));
    await act(() => vi.runAllTimersAsync());
    expect(savedPaths()).toEqual(["/opt"]);
  });

  it("saves a path typed just before the page goes away at once, and the save still reading first writes nothing after it", async () => {
    const { input } = await openPaths();
    // Another window chose another shell; this page has read it.
    backend.stored = { ...backend.stored, windows_shell: "powershell" };
    fireEvent.change(input, { target: { value: "/o" } });
    await vi.waitFor(() => expect(savedPaths()).toEqual(["/o"]));
    let answerRead = () => {};
    backend.readAnswered = new Promise((resolve) => (answerRead = resolve));
    vi.useFakeTimers();
    fireEvent.change(input, { target: { value: "/op" } });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS));
    const reads = backend.reads;
    await vi.waitFor(() => expect(backend.reads).toBe(reads + 1));
    fireEvent.change(input, { target: { value: "/opt" } });

    window.dispatchEvent(new Event("pagehide"));
    expect(backend.saves.at(-1)).toEqual({ nsc: { binary_path: "/opt" }, windows_shell: "powershell" });
    answerRead();
    await act(() => vi.runAllTimersAsync());
    expect(savedPaths()).toEqual(["/o", "/opt"]);
  });

  it("saves a path typed just before the page is hidden on top of the settings read then, which the shell waits for", async () => {
    const { input } = await openPaths();
    vi.useFakeTimers();
    fireEvent.change(input, { target: { value: "/opt" } });
    // Another window chooses another shell after this page has read the settings.
    backend.stored = { ...backend.stored, windows_shell: "powershell" };
    hidePage();
    await window.__zorvBeforeClose!();
    expect(backend.saves).toEqual([{ nsc: { binary_path: "/opt" }, windows_shell: "powershell" }]);
  });

  it("holds a save typed after the page was hidden until the save made then is written", async () => {
    const { input } = await openPaths();
    let answerRead = () => {};
    backend.readAnswered = new Promise((resolve) => (answerRead = resolve));
    vi.useFakeTimers();
    fireEvent.change(input, { target: { value: "/opt" } });
    const reads = backend.reads;
    hidePage();
    expect(backend.reads).toBe(reads + 1);
    fireEvent.change(input, { target: { value: "/opt/bin" } });
    await act(() => vi.advanceTimersByTimeAsync(SAVE_DELAY_MS));
    expect(backend.reads).toBe(reads + 1);
    answerRead();
    await act(() => vi.runAllTimersAsync());
    expect(savedPaths()).toEqual(["/opt", "/opt/bin"]);
  });

  it("sends the changed path on top of what the backend holds at the save, not what it held at the opening", async () => {
    const { input } = await openPaths();
    // Another window chooses another shell while this form is open.
    backend.stored = { ...backend.stored, windows_shell: "powershell" };
    fireEvent.change(input, { target: { value: "/x1/nsc" } });
    await vi.waitFor(() => expect(backend.saves).toEqual([{ nsc: { binary_path: "/x1/nsc" }, windows_shell: "powershell" }]));
  });

  it("shows, when opened again while the last save is on its way, what that save stored", async () => {
    const qc = createQueryClient();
    const first = await openPaths(qc);
    expect(first.input.value).toBe("/p2");
    let answerSave = () => {};
    backend.saveAnswered = new Promise((resolve) => (answerSave = resolve));
    fireEvent.change(first.input, { target: { value: "/x1/nsc" } });
    first.close();
    await vi.waitFor(() => expect(savedPaths()).toEqual(["/x1/nsc"]));

    // The opening's own read is answered before the save.
    const readsBefore = backend.reads;
    render(
      <QueryClientProvider client={qc}>
        <PathsSection />
      </QueryClientProvider>,
    );
    await vi.waitFor(() => expect(backend.reads).toBe(readsBefore + 1));
    await vi.waitFor(() => expect(qc.getQueryState(["global_settings"])?.fetchStatus).toBe("idle"));
    await act(async () => {});
    expect(screen.queryByLabelText("NSC Path")).toBeNull();
    answerSave();
    expect((await screen.findByLabelText<HTMLInputElement>("NSC Path")).value).toBe("/x1/nsc");
  });
});

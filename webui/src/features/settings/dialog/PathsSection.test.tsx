// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { PathsSection, SAVE_DELAY_MS } from "./PathsSection";
import type { GlobalSettingsDTO } from "./pathsModel";

// No backend in this test: the global settings live here, every save is
// recorded and stored, and a test may hold the saves' answers back.
const backend = vi.hoisted(() => ({
  stored: undefined as unknown as GlobalSettingsDTO,
  saveAnswered: Promise.resolve(),
  saves: [] as GlobalSettingsDTO[],
  reads: 0,
}));
vi.mock("@/api/api", () => ({
  api: {
    get: async (path: string) => {
      if (path.endsWith("/shell_info")) return "/bin/sh";
      backend.reads++;
      return structuredClone(backend.stored);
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

const savedPaths = () => backend.saves.map((body) => body.nsc.binary_path);

describe("the settings' paths save", () => {
  beforeEach(() => {
    backend.stored = { nsc: { binary_path: "/p2" }, windows_shell: "cmd" };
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

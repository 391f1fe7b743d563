// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { PathsSection, SAVE_DELAY_MS } from "./PathsSection";

// No backend in this test: the global settings are answered here and every
// save is recorded.
const saves = vi.hoisted(() => vi.fn(async (_path: string, _body: unknown) => null));
vi.mock("@/api/api", () => ({
  api: {
    get: async (path: string) => (path.endsWith("/shell_info") ? "/bin/sh" : { nsc: { binary_path: "" }, windows_shell: "cmd" }),
    put: saves,
  },
}));

// The section as the open dialog shows it, once the settings are loaded;
// closing the dialog unmounts it.
async function openPaths() {
  const view = render(
    <QueryClientProvider client={createQueryClient()}>
      <PathsSection />
    </QueryClientProvider>,
  );
  const input = await screen.findByLabelText("NSC Path");
  vi.useFakeTimers();
  return { input, close: view.unmount };
}

const savedPaths = () => saves.mock.calls.map(([, body]) => (body as { nsc: { binary_path: string } }).nsc.binary_path);

describe("the settings' paths save", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    saves.mockClear();
  });

  it("saves a path typed just before the dialog closes as it closes", async () => {
    const { input, close } = await openPaths();
    fireEvent.change(input, { target: { value: "/opt/nsc" } });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS - 1));
    expect(saves).not.toHaveBeenCalled();
    close();
    expect(savedPaths()).toEqual(["/opt/nsc"]);
    act(() => vi.runAllTimers());
    expect(savedPaths()).toEqual(["/opt/nsc"]);
  });

  it("saves once after the last key press, and nothing more when the dialog closes", async () => {
    const { input, close } = await openPaths();
    for (const value of ["/o", "/op", "/opt"]) fireEvent.change(input, { target: { value } });
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS));
    expect(savedPaths()).toEqual(["/opt"]);
    close();
    act(() => vi.runAllTimers());
    expect(savedPaths()).toEqual(["/opt"]);
  });
});

// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "./queryClient";
import { SETTING_WRITE_DEBOUNCE_MS, useGlobalUiSetting } from "./useUiSetting";

// No backend in this test: the stored settings live here.
const backend = vi.hoisted(() => ({ stored: new Map<string, string>(), puts: [] as string[] }));
vi.mock("./api", () => ({
  api: {
    get: async (path: string) => backend.stored.get(path) ?? "dark",
    put: async (path: string, body: { value: string }) => {
      backend.puts.push(body.value);
      backend.stored.set(path, body.value);
    },
  },
}));
const THEME = "/api/ui-settings/global/theme";

// The theme as one part of the page shows it: `fresh` is a form's control.
function Theme({ name, fresh = false }: { name: string; fresh?: boolean }) {
  const theme = useGlobalUiSetting("theme", "dark", { fresh });
  return (
    <button data-testid={name} onClick={() => theme.setValue(theme.value === "dark" ? "light" : "dark")}>
      {theme.loaded ? theme.value : "loading"}
    </button>
  );
}

describe("a UI setting", () => {
  beforeEach(() => {
    backend.stored.clear();
    backend.puts = [];
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows in a form that opens what the backend holds, and keeps a value set here until it is stored", async () => {
    const qc = createQueryClient();
    const page = (form: boolean) => (
      <QueryClientProvider client={qc}>
        <Theme name="top-bar" />
        {form && <Theme name="form" fresh />}
      </QueryClientProvider>
    );
    const view = render(page(false));
    await vi.waitFor(() => expect(screen.getByTestId("top-bar").textContent).toBe("dark"));

    // Another window stores another theme; the form opening reads it.
    backend.stored.set(THEME, "light");
    view.rerender(page(true));
    expect(screen.getByTestId("form").textContent).toBe("loading");
    await vi.waitFor(() => expect(screen.getByTestId("form").textContent).toBe("light"));
    expect(screen.getByTestId("top-bar").textContent).toBe("light");

    // The top bar sets a theme; the form opens again before it is stored.
    vi.useFakeTimers();
    act(() => screen.getByTestId("top-bar").click());
    view.rerender(page(false));
    view.rerender(page(true));
    await act(() => vi.advanceTimersByTimeAsync(SETTING_WRITE_DEBOUNCE_MS - 1));
    expect(backend.puts).toEqual([]);
    expect(screen.getByTestId("form").textContent).toBe("dark");
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.runAllTimersAsync());
    expect(backend.puts).toEqual(["dark"]);
    expect(screen.getByTestId("form").textContent).toBe("dark");
    expect(screen.getByTestId("top-bar").textContent).toBe("dark");
  });
});

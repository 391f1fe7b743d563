// @vitest-environment jsdom
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { writeUnreachedAgain } from "@/lib/pendingWrites";
import { ApiError } from "./apiClient";
import { createQueryClient } from "./queryClient";
import { SETTING_WRITE_DEBOUNCE_MS, useGlobalUiSetting } from "./useUiSetting";

// No backend in this test: the stored settings live here. `failure` makes
// every write fail as a write that found no backend does, or as one the
// backend refused.
const backend = vi.hoisted(() => ({
  stored: new Map<string, string>(),
  puts: [] as string[],
  failure: undefined as "unreached" | "refused" | undefined,
}));
vi.mock("./api", () => ({
  api: {
    get: async (path: string) => backend.stored.get(path) ?? "dark",
    put: async (path: string, body: { value: string }) => {
      backend.puts.push(body.value);
      if (backend.failure === "unreached") throw new TypeError("Failed to fetch");
      if (backend.failure === "refused") throw new ApiError(500, { error: "disk full" }, "disk full");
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
    backend.failure = undefined;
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

  it("set while no backend takes its write, stays shown, also to a form that opens, and is written once the backend can be reached", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const qc = createQueryClient();
    const page = (form: boolean) => (
      <QueryClientProvider client={qc}>
        <Theme name="top-bar" />
        {form && <Theme name="form" fresh />}
      </QueryClientProvider>
    );
    const view = render(page(false));
    await vi.waitFor(() => expect(screen.getByTestId("top-bar").textContent).toBe("dark"));

    backend.failure = "unreached";
    act(() => screen.getByTestId("top-bar").click());
    await vi.waitFor(() => expect(backend.puts).toEqual(["light"]));
    view.rerender(page(true));
    await vi.waitFor(() => expect(screen.getByTestId("form").textContent).toBe("light"));
    expect(screen.getByTestId("top-bar").textContent).toBe("light");

    backend.failure = undefined;
    act(() => writeUnreachedAgain());
    await vi.waitFor(() => expect(backend.stored.get(THEME)).toBe("light"));
    expect(backend.puts).toEqual(["light", "light"]);
    expect(screen.getByTestId("top-bar").textContent).toBe("light");
  });

  it("set and refused by the backend, gives way to what the backend holds", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const qc = createQueryClient();
    render(
      <QueryClientProvider client={qc}>
        <Theme name="top-bar" />
      </QueryClientProvider>,
    );
    await vi.waitFor(() => expect(screen.getByTestId("top-bar").textContent).toBe("dark"));

    backend.failure = "refused";
    act(() => screen.getByTestId("top-bar").click());
    await vi.waitFor(() => expect(screen.getByTestId("top-bar").textContent).toBe("light"));
    await vi.waitFor(() => expect(backend.puts).toEqual(["light"]));
    await vi.waitFor(() => expect(screen.getByTestId("top-bar").textContent).toBe("dark"));
    act(() => writeUnreachedAgain());
    expect(backend.puts).toEqual(["light"]);
  });
});

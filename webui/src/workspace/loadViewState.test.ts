import { describe, expect, it, vi } from "vitest";
import { ApiError } from "@/api/apiClient";

// What the backend answers to GET view-state in the current case.
let answer: () => Promise<unknown> = async () => undefined;
vi.mock("@/api/apiClient", async (importOriginal) => {
  const original = await importOriginal<typeof import("@/api/apiClient")>();
  return { ...original, apiClient: async () => ({ get: () => answer() }) };
});

const { loadViewState } = await import("./api");

describe("loadViewState", () => {
  it("uses the saved workspace", async () => {
    answer = async () => ({ status: 200, data: { connection_id: "x", tab_slots: { id: "s" } } });
    const { state, savable } = await loadViewState("c1");
    expect(state.connection_id).toBe("c1");
    expect(savable).toBe(true);
  });

  it.each([
    ["nothing saved (404)", () => new ApiError(404, "not found", "not found"), true],
    ["a database failure (500)", () => new ApiError(500, "boom", "boom"), false],
    ["an unreachable backend", () => new TypeError("Failed to fetch"), false],
  ])("starts the default workspace after %s, saving it only when nothing was saved", async (_, makeError, savable) => {
    answer = () => Promise.reject(makeError());
    const loaded = await loadViewState("c1");
    expect(loaded.state.connection_id).toBe("c1");
    expect(loaded.savable).toBe(savable);
  });
});

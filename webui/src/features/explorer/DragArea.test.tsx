// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { useEffect, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ExplorerDragArea } from "./DragArea";

// The explorer's chunk, held back until the test lets it arrive.
const chunk = vi.hoisted(() => {
  let arrive: (m: { ExplorerDragLayer: () => unknown }) => void = () => undefined;
  const loaded = new Promise<{ ExplorerDragLayer: () => unknown }>((resolve) => (arrive = resolve));
  return { loaded, arrive: (m: { ExplorerDragLayer: () => unknown }) => arrive(m) };
});
vi.mock("./onDemand", async () => {
  const { moduleOnDemand } = await import("@/lib/onDemand");
  return { explorerOnDemand: moduleOnDemand(() => chunk.loaded) };
});

const mounts = { count: 0 };
function Column() {
  const [typed, setTyped] = useState("");
  useEffect(() => {
    mounts.count++;
  }, []);
  return <input aria-label="column" value={typed} onChange={(e) => setTyped(e.target.value)} />;
}

describe("explorer drag area", () => {
  afterEach(cleanup);

  it("keeps the columns it wraps, and their state, when the explorer arrives", async () => {
    render(
      <ExplorerDragArea>
        <Column />
        <div data-testid="hidden-column" aria-hidden="true" />
      </ExplorerDragArea>,
    );
    const input = screen.getByLabelText<HTMLInputElement>("column");
    const hidden = screen.getByTestId("hidden-column");
    act(() => {
      input.value = "typed before";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });

    await act(async () => chunk.arrive({ ExplorerDragLayer: () => <div data-testid="drops" /> }));

    expect(screen.getByTestId("drops")).toBeTruthy();
    expect(mounts.count).toBe(1);
    expect(screen.getByLabelText("column")).toBe(input);
    expect(input.value).toBe("typed before");
    expect(screen.getByTestId("hidden-column")).toBe(hidden);
  });
});

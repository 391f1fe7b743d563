// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { useEffect, useState, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ExplorerDragArea } from "./DragArea";

// The explorer's chunk, held back until the test lets it arrive.
type Chunk = { ExplorerDragLayer: (props: { children: ReactNode }) => unknown };
const chunk = vi.hoisted(() => {
  let arrive: (m: Chunk) => void = () => undefined;
  const loaded = new Promise<Chunk>((resolve) => (arrive = resolve));
  return { loaded, arrive: (m: Chunk) => arrive(m) };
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

  it("keeps the columns it wraps, and their state, when the explorer arrives with the drop targets", async () => {
    render(
      <ExplorerDragArea dropTargets={<div data-testid="drop-targets" />}>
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

    expect(screen.queryByTestId("drop-targets")).toBeNull();

    await act(async () => chunk.arrive({ ExplorerDragLayer: ({ children }) => <div data-testid="drops">{children}</div> }));

    expect(screen.getByTestId("drops").contains(screen.getByTestId("drop-targets"))).toBe(true);
    expect(mounts.count).toBe(1);
    expect(screen.getByLabelText("column")).toBe(input);
    expect(input.value).toBe("typed before");
    expect(screen.getByTestId("hidden-column")).toBe(hidden);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Tooltip } from "./Tooltip";

function Trigger({ suppressed, onClick }: { suppressed?: boolean; onClick?: () => void }) {
  return (
    <Tooltip content="Create Connection" suppressed={suppressed}>
      <button aria-describedby="own-note" onClick={onClick}>
        +
      </button>
    </Tooltip>
  );
}

const button = () => screen.getByRole("button", { name: "+" });
const tooltip = () => screen.queryByRole("tooltip");
const rest = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("Tooltip", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    cleanup();
    // No tooltip closed a moment ago carries over to the next case.
    vi.advanceTimersByTime(1000);
    vi.useRealTimers();
  });

  it("shows after the pointer rests on the trigger and describes it while shown", () => {
    render(<Trigger />);
    fireEvent.pointerMove(button());
    rest(250);
    expect(tooltip()).toBeNull();
    expect(button().getAttribute("aria-describedby")).toBe("own-note");
    rest(100);
    expect(tooltip()?.textContent).toBe("Create Connection");
    expect(button().getAttribute("aria-describedby")).toBe(tooltip()?.id);
    fireEvent.pointerLeave(button());
    rest(200);
    expect(tooltip()).toBeNull();
    expect(button().getAttribute("aria-describedby")).toBe("own-note");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["a click", () => fireEvent.click(button())],
    ["blur", () => fireEvent.blur(button())],
  ])("shows at once on keyboard focus and closes on %s", (_, close) => {
    render(<Trigger />);
    fireEvent.focus(button());
    expect(tooltip()).not.toBeNull();
    act(close);
    expect(tooltip()).toBeNull();
  });

  it("does not show on the focus of a click, and the trigger's own handlers still run", () => {
    const clicked = vi.fn();
    render(<Trigger onClick={clicked} />);
    fireEvent.pointerDown(button());
    fireEvent.focus(button());
    fireEvent.pointerUp(document);
    fireEvent.click(button());
    expect(clicked).toHaveBeenCalledTimes(1);
    expect(tooltip()).toBeNull();
  });

  it("shows the next tooltip at once right after one closed", () => {
    render(
      <>
        <Tooltip content="first">
          <button>a</button>
        </Tooltip>
        <Tooltip content="second">
          <button>b</button>
        </Tooltip>
      </>,
    );
    fireEvent.pointerMove(screen.getByRole("button", { name: "a" }));
    rest(300);
    fireEvent.pointerLeave(screen.getByRole("button", { name: "a" }));
    fireEvent.pointerMove(screen.getByRole("button", { name: "b" }));
    rest(150);
    expect(screen.getAllByRole("tooltip").map((t) => t.textContent)).toEqual(["second"]);
  });

  it("shows one tooltip at a time", () => {
    render(
      <>
        <Tooltip content="hovered">
          <button>a</button>
        </Tooltip>
        <Tooltip content="focused">
          <button>b</button>
        </Tooltip>
      </>,
    );
    fireEvent.pointerMove(screen.getByRole("button", { name: "a" }));
    rest(300);
    fireEvent.focus(screen.getByRole("button", { name: "b" }));
    expect(screen.getAllByRole("tooltip").map((t) => t.textContent)).toEqual(["focused"]);
  });

  it("stays hidden while suppressed and shows when no longer", () => {
    function Menu() {
      const [menuOpen, setMenuOpen] = useState(true);
      return (
        <>
          <Trigger suppressed={menuOpen} />
          <button onClick={() => setMenuOpen(false)}>close menu</button>
        </>
      );
    }
    render(<Menu />);
    fireEvent.pointerMove(button());
    rest(1000);
    expect(tooltip()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "close menu" }));
    expect(tooltip()).not.toBeNull();
  });
});

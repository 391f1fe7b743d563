// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFocusOnOpen } from "./useFocusOnOpen";

function Page() {
  const input = useRef<HTMLInputElement>(null);
  useFocusOnOpen(input);
  return (
    <>
      <input ref={input} aria-label="name" />
      <button>menu</button>
    </>
  );
}

describe("useFocusOnOpen (fake timers)", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("focuses the element once the page has opened", () => {
    render(<Page />);
    expect(document.activeElement).not.toBe(screen.getByLabelText("name"));
    vi.advanceTimersByTime(100);
    expect(document.activeElement).toBe(screen.getByLabelText("name"));
  });

  it.each([
    ["a click", () => fireEvent.pointerDown(screen.getByRole("button"))],
    ["a key", () => fireEvent.keyDown(screen.getByRole("button"), { key: "Enter" })],
  ])("leaves the focus where the user put it after %s", (_, act) => {
    render(<Page />);
    screen.getByRole("button").focus();
    act();
    vi.advanceTimersByTime(100);
    expect(document.activeElement).toBe(screen.getByRole("button"));
  });
});

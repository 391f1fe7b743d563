// @vitest-environment jsdom
import * as TooltipPrimitive from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COPY_MODE_DELAY_MS, CopyValue } from "./CopyValue";

describe("CopyValue inside a clickable row", () => {
  const writeText = vi.fn(() => Promise.resolve());
  const rowClick = vi.fn();
  beforeEach(() => {
    vi.useFakeTimers();
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    writeText.mockClear();
    rowClick.mockClear();
    render(
      <TooltipPrimitive.Provider>
        {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions */}
        <div onClick={rowClick}>
          <CopyValue value="orders.new">orders.new</CopyValue>
        </div>
      </TooltipPrimitive.Provider>,
    );
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const click = (el: HTMLElement) => {
    fireEvent.mouseUp(el);
    fireEvent.click(el);
  };

  it("opens the row and copies nothing within the first 400 ms", () => {
    const el = screen.getByTestId("copy-value");
    fireEvent.pointerEnter(el);
    act(() => vi.advanceTimersByTime(COPY_MODE_DELAY_MS - 50));
    click(el);
    expect(rowClick).toHaveBeenCalledTimes(1);
    expect(writeText).not.toHaveBeenCalled();
  });

  it("copies after resting 400 ms and keeps the click from the row", () => {
    const el = screen.getByTestId("copy-value");
    fireEvent.pointerEnter(el);
    act(() => vi.advanceTimersByTime(COPY_MODE_DELAY_MS));
    expect(el.getAttribute("data-copy-mode")).toBe("on");
    click(el);
    expect(writeText).toHaveBeenCalledWith("orders.new");
    expect(rowClick).not.toHaveBeenCalled();
    fireEvent.pointerLeave(el);
    expect(el.getAttribute("data-copy-mode")).toBe("off");
  });
});

describe("CopyValue without a value", () => {
  afterEach(cleanup);
  it("is a disabled button", () => {
    render(<CopyValue value="">none</CopyValue>);
    expect((screen.getByRole("button", { name: "none" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

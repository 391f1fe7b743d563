// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Sidebar } from "./Sidebar";

vi.mock("@/features/theme/useTheme", () => ({ useTheme: () => ({ theme: "dark", loaded: true, toggle: () => undefined }) }));
vi.mock("@/features/explorer/onDemand", () => ({ explorerOnDemand: { use: () => undefined } }));

function mount() {
  const onResize = vi.fn();
  const onToggleCollapsed = vi.fn();
  render(<Sidebar size={25} onResize={onResize} collapsed={false} onToggleCollapsed={onToggleCollapsed} showExplorer />);
  return { onResize, onToggleCollapsed, handle: screen.getByTestId("sidebar-handle") };
}

const widthAt = (x: number) => (x / window.innerWidth) * 100;

describe("sidebar handle", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    HTMLElement.prototype.setPointerCapture = () => undefined;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("stores a drag's width only when the pointer is let go, however long the pointer stays down", () => {
    const { onResize, onToggleCollapsed, handle } = mount();
    fireEvent.pointerDown(handle, { pointerId: 1, clientX: 10 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 150 });
    act(() => vi.advanceTimersByTime(10_000));
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 300 });
    act(() => vi.advanceTimersByTime(10_000));
    expect(onResize).not.toHaveBeenCalled();
    expect(screen.getByTestId("sidebar-panel").style.width).toBe(`${widthAt(300)}vw`);

    fireEvent.pointerUp(handle, { pointerId: 1, clientX: 300 });
    fireEvent.lostPointerCapture(handle, { pointerId: 1 });
    expect(onResize.mock.calls).toEqual([[widthAt(300)]]);
    expect(onToggleCollapsed).not.toHaveBeenCalled();
  });

  it("keeps and stores the reached width when the browser takes the drag away", () => {
    const { onResize, handle } = mount();
    fireEvent.pointerDown(handle, { pointerId: 1, clientX: 10 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 200 });
    fireEvent.pointerCancel(handle, { pointerId: 1 });
    fireEvent.pointerUp(handle, { pointerId: 1, clientX: 200 });
    expect(onResize.mock.calls).toEqual([[widthAt(200)]]);
  });

  it("collapses on a click that moves no further than the tolerance, and stores no width", () => {
    const { onResize, onToggleCollapsed, handle } = mount();
    fireEvent.pointerDown(handle, { pointerId: 1, clientX: 10 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 12 });
    fireEvent.pointerUp(handle, { pointerId: 1, clientX: 12 });
    expect(onToggleCollapsed).toHaveBeenCalledTimes(1);
    expect(onResize).not.toHaveBeenCalled();
  });
});

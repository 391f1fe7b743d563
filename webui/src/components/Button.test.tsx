// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./ui";

afterEach(cleanup);

describe("a button whose handler sends a request", () => {
  it("runs the handler once for a double click and is disabled until the request settles", async () => {
    let settle!: () => void;
    const handler = vi.fn(() => new Promise<void>((resolve) => (settle = resolve)));
    render(<Button onClick={handler}>Create</Button>);
    const button = screen.getByRole("button", { name: "Create" });
    fireEvent.click(button, { detail: 1 });
    fireEvent.click(button, { detail: 2 });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(button).toHaveProperty("disabled", true);
    await act(async () => settle());
    expect(button).toHaveProperty("disabled", false);
    fireEvent.click(button);
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it("is enabled again after a refused request", async () => {
    let refuse!: () => void;
    render(<Button onClick={() => new Promise<void>((_, reject) => (refuse = () => reject(new Error("no"))))}>Delete</Button>);
    const button = screen.getByRole("button", { name: "Delete" });
    fireEvent.click(button);
    expect(button).toHaveProperty("disabled", true);
    await act(async () => refuse());
    expect(button).toHaveProperty("disabled", false);
  });

  it("runs a handler without a request on every click", () => {
    const handler = vi.fn();
    render(<Button onClick={handler}>Open</Button>);
    const button = screen.getByRole("button", { name: "Open" });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(handler).toHaveBeenCalledTimes(2);
  });
});

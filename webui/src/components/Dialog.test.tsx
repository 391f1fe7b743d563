// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Dialog } from "./Dialog";

describe("Dialog", () => {
  afterEach(cleanup);

  it("links its description to the dialog", () => {
    render(<Dialog open onOpenChange={() => undefined} title="Open Connection" description="In which window?" />);
    const dialog = screen.getByRole("dialog", { name: "Open Connection" });
    const describedBy = dialog.getAttribute("aria-describedby");
    expect(describedBy).toBeTruthy();
    expect(document.getElementById(describedBy!)?.textContent).toBe("In which window?");
  });

  it("names no description when it has none", () => {
    render(<Dialog open onOpenChange={() => undefined} title="Manage Connections" />);
    expect(screen.getByRole("dialog", { name: "Manage Connections" }).hasAttribute("aria-describedby")).toBe(false);
  });
});

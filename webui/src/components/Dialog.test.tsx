// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Dialog } from "./Dialog";
import { PreviewFailedDialog } from "./PreviewFailedDialog";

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

describe("PreviewFailedDialog", () => {
  afterEach(cleanup);

  it.each([
    ["max_msgs: json: cannot unmarshal number 1e+20 into Go struct field", true],
    ["", false],
  ])("shows the server's reason %j under its own text", (reason, shown) => {
    render(<PreviewFailedDialog reason={reason} onClose={() => undefined} />);
    const dialog = screen.getByRole("dialog", { name: "Preview Failed" });
    expect(dialog.textContent).toContain("Failed to generate configuration preview. Please check your form data and try again.");
    expect(screen.queryByTestId("preview-failure-reason")?.textContent).toBe(shown ? reason : undefined);
  });
});

import { describe, expect, it } from "vitest";
import { editorThemeFor } from "./themes";
import { workerKind } from "./workerLabels";

describe("code editor set-up", () => {
  it.each([
    ["json", "json"],
    ["css", "css"],
    ["scss", "css"],
    ["less", "css"],
    ["html", "html"],
    ["handlebars", "html"],
    ["razor", "html"],
    ["typescript", "typescript"],
    ["javascript", "typescript"],
    ["xml", "editor"],
    ["editorWorkerService", "editor"],
  ])("serves %s with the %s worker", (label, kind) => {
    expect(workerKind(label)).toBe(kind);
  });

  it.each([
    ["dark", "zorv-dark"],
    ["light", "zorv-light"],
    ["anything", "zorv-light"],
  ])("paints the %s theme as %s", (theme, editor) => {
    expect(editorThemeFor(theme)).toBe(editor);
  });
});

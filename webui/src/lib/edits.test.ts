import { describe, expect, it } from "vitest";
import { applyEdits } from "./edits";

describe("a save of the user's edits on top of the server's current record", () => {
  const start = { path: "/p2", shell: "cmd", nested: { command: "jq .", dir: "/tmp", on: false }, tags: ["a", "b"] };

  it.each([
    ["nothing edited gives the server's record", start, { path: "/x", shell: "wsl", nested: { command: "cat", dir: "/srv", on: true }, tags: ["z"] }, "current"],
    [
      "an edited field wins over the server's change of it",
      { ...start, path: "/x1/nsc" },
      { ...start, path: "/other", shell: "powershell" },
      { ...start, path: "/x1/nsc", shell: "powershell" },
    ],
    [
      "an edited nested field leaves its siblings as the server holds them",
      { ...start, nested: { ...start.nested, command: "cat" } },
      { ...start, nested: { command: "jq .", dir: "/srv", on: true } },
      { ...start, nested: { command: "cat", dir: "/srv", on: true } },
    ],
    ["a list the user left alone follows the server", { ...start, tags: ["a", "b"] }, { ...start, tags: ["c"] }, { ...start, tags: ["c"] }],
    ["an edited list is sent whole", { ...start, tags: ["a"] }, { ...start, tags: ["c"] }, { ...start, tags: ["a"] }],
    ["an edit back to the start is no edit", { ...start }, { ...start, shell: "wsl" }, { ...start, shell: "wsl" }],
  ])("%s", (_, edited, current, expected) => {
    expect(applyEdits(start, edited, current)).toEqual(expected === "current" ? current : expected);
  });

  it("keeps fields only the server's record has", () => {
    expect(applyEdits({ a: 1 }, { a: 2 }, { a: 1, extra: "kept" } as { a: number })).toEqual({ a: 2, extra: "kept" });
  });
});

import { describe, expect, it } from "vitest";
import { formFromSettings, isWindows, saveBody, sameForm } from "./pathsModel";

describe("paths and shell form", () => {
  const loaded = { nsc: { binary_path: "" }, windows_shell: "" };

  it("starts with CMD for an empty shell and sends it unchanged off Windows", () => {
    const form = formFromSettings(loaded);
    expect(form).toEqual({ nscPath: "", windowsShell: "cmd" });
    expect(sameForm(form, formFromSettings(loaded))).toBe(true);
    expect(saveBody(loaded, { nscPath: "/opt/nsc", windowsShell: "wsl" }, false)).toEqual({ nsc: { binary_path: "/opt/nsc" }, windows_shell: "cmd" });
    expect(saveBody(loaded, { nscPath: "/opt/nsc", windowsShell: "wsl" }, true)).toEqual({ nsc: { binary_path: "/opt/nsc" }, windows_shell: "wsl" });
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64)", false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", true],
  ])("reads %s as Windows %s", (ua, win) => {
    expect(isWindows(ua)).toBe(win);
  });
});

import { describe, expect, it } from "vitest";
import { formFromSettings, isWindows, saveBody, sameForm } from "./pathsModel";

describe("paths and shell form", () => {
  const loaded = { nsc: { binary_path: "" }, windows_shell: "" };

  it("starts with CMD for an empty shell and sends it unchanged off Windows", () => {
    const form = formFromSettings(loaded);
    expect(form).toEqual({ nscPath: "", windowsShell: "cmd" });
    expect(sameForm(form, formFromSettings(loaded))).toBe(true);
    const edited = { nscPath: "/opt/nsc", windowsShell: "wsl" };
    expect(saveBody(loaded, form, edited, false)).toEqual({ nsc: { binary_path: "/opt/nsc" }, windows_shell: "cmd" });
    expect(saveBody(loaded, form, edited, true)).toEqual({ nsc: { binary_path: "/opt/nsc" }, windows_shell: "wsl" });
  });

  it.each([
    ["off Windows", false, { nsc: { binary_path: "/x1/nsc" }, windows_shell: "powershell", other: 1 }],
    ["on Windows", true, { nsc: { binary_path: "/x1/nsc" }, windows_shell: "powershell", other: 1 }],
  ])("sends only the field the user changed on top of what the backend holds now, %s", (_, windows, expected) => {
    const start = formFromSettings({ nsc: { binary_path: "/p2" }, windows_shell: "cmd" });
    const current = { nsc: { binary_path: "/elsewhere" }, windows_shell: "powershell", other: 1 };
    expect(saveBody(current, start, { ...start, nscPath: "/x1/nsc" }, windows)).toEqual(expected);
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64)", false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", true],
  ])("reads %s as Windows %s", (ua, win) => {
    expect(isWindows(ua)).toBe(win);
  });
});

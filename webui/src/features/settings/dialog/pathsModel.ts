// The paths-and-shell form: what it starts from and what a save sends.
import { applyEdits } from "@/lib/edits";

export interface GlobalSettingsDTO {
  nsc: { binary_path: string };
  windows_shell: string;
  [key: string]: unknown;
}

export interface PathsForm {
  nscPath: string;
  windowsShell: string;
}

export const isWindows = (userAgent: string) => userAgent.toLowerCase().includes("win");

export function formFromSettings(s: GlobalSettingsDTO): PathsForm {
  return { nscPath: s.nsc?.binary_path ?? "", windowsShell: s.windows_shell || "cmd" };
}

export const sameForm = (a: PathsForm, b: PathsForm) => a.nscPath === b.nscPath && a.windowsShell === b.windowsShell;

// The PUT body: the settings the backend holds now with the fields the user
// changed from `start` to `edited`; off Windows the shell is not the user's to
// change and stays as held ("cmd" when empty).
export function saveBody(current: GlobalSettingsDTO, start: PathsForm, edited: PathsForm, windows: boolean): GlobalSettingsDTO {
  const form = applyEdits(start, edited, formFromSettings(current));
  return {
    ...current,
    nsc: { ...current.nsc, binary_path: form.nscPath },
    windows_shell: windows ? form.windowsShell : current.windows_shell || "cmd",
  };
}

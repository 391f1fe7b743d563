// The paths-and-shell form: what it starts from and what a save sends.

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

// The PUT body: the loaded answer with the two fields changed; off Windows the
// shell stays as loaded ("cmd" when empty).
export function saveBody(loaded: GlobalSettingsDTO, form: PathsForm, windows: boolean): GlobalSettingsDTO {
  return {
    ...loaded,
    nsc: { ...loaded.nsc, binary_path: form.nscPath },
    windows_shell: windows ? form.windowsShell : loaded.windows_shell || "cmd",
  };
}

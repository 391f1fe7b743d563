// The page side of the desktop shell's bridge (window.zorv). Every shell facility
// the UI uses goes through here so the command names live in one place.

export interface ServerSettings {
  port: number | string;
  token?: string;
  app_data_dir?: string;
  app_log_dir?: string;
  app_config_dir?: string;
}

type Unlisten = () => void;

interface ZorvBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
}

declare global {
  interface Window {
    zorv?: ZorvBridge;
    __zorvBeforeClose?: () => Promise<void>;
  }
}

function bridge(): ZorvBridge {
  const b = window.zorv;
  if (!b) throw new Error("shell bridge not available");
  return b;
}

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().invoke<T>(command, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

export async function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  return await bridge().listen(event, handler);
}

// Before the shell closes the window or quits, it calls `handler` and waits for
// the promise it returns, a short while at most.
export function whenShellCloses(handler: () => Promise<void>): void {
  window.__zorvBeforeClose = handler;
}

export const getServerSettings = () => invoke<ServerSettings>("get_server_settings");
export const exitApp = (code = 0) => invoke<void>("exit", { code });
export const relaunchApp = () => invoke<void>("relaunch");
export const openLink = (url: string) => invoke<void>("open_url", { url });
export const writeClipboardText = (text: string) => invoke<void>("clipboard_write_text", { text });

export interface WindowInfo {
  label: string;
  title: string;
}

export const listWindows = () => invoke<WindowInfo[]>("window_list");
export const setWindowTitle = (title: string) => invoke<void>("window_set_title", { title });
// Tells the shell the theme shown, so its next start paints in it from the first frame.
export const rememberTheme = (theme: "light" | "dark") => invoke<void>("set_theme", { theme });
export const focusWindowByTitle = (title: string) => invoke<boolean>("window_focus_by_title", { title });
export const createWindow = (opts: { label: string; url: string; title: string; width: number; height: number }) =>
  invoke<void>("window_create", opts);

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const openFileDialog = (opts: { directory?: boolean; filters?: DialogFilter[]; title?: string }) =>
  invoke<string | string[] | null>("dialog_open", { multiple: false, ...opts }).then((r) =>
    Array.isArray(r) ? (r[0] ?? null) : r,
  );

export interface Folders {
  app_data_dir: string;
  app_log_dir: string;
  app_config_dir: string;
  app_cache_dir: string;
  home_dir: string;
}

export const getFolders = () => invoke<Folders>("get_folders");

export interface NativeMenuItem {
  label?: string;
  disabled?: boolean;
  shortcut?: string;
  event?: string;
  payload?: unknown;
  subitems?: NativeMenuItem[];
  icon?: string;
  checked?: boolean;
  is_separator?: boolean;
}

export const showNativeContextMenu = (items: NativeMenuItem[], pos?: { x: number; y: number }) =>
  invoke<void>("plugin:context_menu|show_context_menu", pos ? { items, pos } : { items });

export const saveFileDialog = (opts: { title: string; defaultPath: string; filters?: DialogFilter[] }) =>
  invoke<string | null>("dialog_save", { title: opts.title, default_path: opts.defaultPath, filters: opts.filters ?? [] });
// Only a path the user chose in a save dialog of this window may be written.
export const writeTextFile = (path: string, contents: string) => invoke<void>("write_text_file", { path, contents });

export interface UpdateCheckAnswer {
  available: boolean;
  version?: string;
}

export const checkForUpdate = () => invoke<UpdateCheckAnswer>("updater_check");
export const installUpdate = () => invoke<void>("updater_install");
export const UPDATE_AVAILABLE_EVENT = "updater://update-available";
export const UPDATE_STATUS_EVENT = "updater://status";

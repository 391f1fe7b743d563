import { listen, showNativeContextMenu, type NativeMenuItem } from "@/shell/bridge";

// Elements carrying this attribute (together with `data-state`) keep the page's own
// context-menu handling; everywhere else the browser's menu is suppressed.
export const NATIVE_MENU_MARKER = "data-native-context-menu";

export interface ContextMenuItem {
  label?: string;
  disabled?: boolean;
  shortcut?: string;
  isSeparator?: boolean;
  checked?: boolean;
  payload?: unknown;
  handler?: (payload: unknown) => void;
  subitems?: ContextMenuItem[];
}

export const SHOW_DELAY_MS = 60;

// Builds the items sent to the shell. Every item with a handler gets an event
// name derived from its position; handlers stay on the page.
export function buildMenu(items: ContextMenuItem[], prefix = "root") {
  const handlers = new Map<string, () => void>();
  const build = (list: ContextMenuItem[], pre: string): NativeMenuItem[] =>
    list.map((item, index) => {
      const native: NativeMenuItem = {
        label: item.label ?? "",
        disabled: item.disabled ?? false,
        is_separator: item.isSeparator ?? false,
      };
      if (item.shortcut) native.shortcut = item.shortcut;
      if (item.checked !== undefined) native.checked = item.checked;
      if (item.handler) {
        const event = `${pre}_context_menu_item_${index}`;
        native.event = event;
        const { handler, payload } = item;
        handlers.set(event, () => handler(payload));
      }
      if (item.subitems) native.subitems = build(item.subitems, `${pre}_${index}`);
      return native;
    });
  return { items: build(items, prefix), handlers };
}

export function showContextMenu(e: { preventDefault(): void }, items: ContextMenuItem[]) {
  e.preventDefault();
  setTimeout(async () => {
    const { items: native, handlers } = buildMenu(items);
    const unlisteners: (() => void)[] = [];
    const endAll = () => unlisteners.splice(0).forEach((u) => u());
    try {
      for (const [event, run] of handlers) unlisteners.push(await listen(event, () => run()));
      unlisteners.push(await listen("menu-did-close", () => endAll()));
      await showNativeContextMenu(native);
    } catch (err) {
      endAll();
      console.error("failed to show context menu", err);
    }
  }, SHOW_DELAY_MS);
}

export function installContextMenuGuard() {
  window.addEventListener(
    "contextmenu",
    (e) => {
      const target = e.target as HTMLElement | null;
      if (!target || typeof target.closest !== "function") return;
      const tag = target.tagName?.toLowerCase();
      if (tag === "input" || tag === "textarea") return;
      if (target.closest(`[${NATIVE_MENU_MARKER}][data-state]`)) return;
      e.preventDefault();
    },
    true,
  );
}

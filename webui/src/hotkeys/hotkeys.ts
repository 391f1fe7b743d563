import { createKeybindingsHandler } from "tinykeys";

export const isMac = typeof navigator === "object" && /Mac|iPod|iPhone|iPad/.test(navigator.platform);

export const SEQUENCE_TIMEOUT_MS = 1000;

// Our notation separates the presses of a sequence by ", " and may put blanks
// around "+" ("Shift + C"); tinykeys wants presses separated by one blank.
// Off macOS every Meta is read as Control.
export function toKeybinding(hotkey: string, mac = isMac): string {
  return hotkey
    .split(",")
    .map((press) => press.trim().replace(/\s*\+\s*/g, "+"))
    .filter((press) => press !== "")
    .map((press) =>
      mac
        ? press
        : press
            .split("+")
            .map((part, i, all) => (i < all.length - 1 && part === "Meta" ? "Control" : part))
            .join("+"),
    )
    .join(" ");
}

export interface BindingScope {
  global?: boolean;
  enabledInInputs?: boolean;
  enabledForOverlayPanel?: boolean;
}

export interface PressContext {
  areaFocused: boolean;
  inInput: boolean;
  inOverlayPanel: boolean;
}

export function shouldFire(scope: BindingScope, ctx: PressContext): boolean {
  if (!scope.global && !ctx.areaFocused) return false;
  if (ctx.inInput && !scope.enabledInInputs) return false;
  if (ctx.inOverlayPanel && !scope.enabledForOverlayPanel) return false;
  return true;
}

// ARIA roles of widgets that take typed text.
const TEXT_ROLES = new Set(["textbox", "searchbox", "combobox", "spinbutton"]);

// Whether keys pressed on `target` are typing: inputs, text areas, selects,
// editable content, text widgets, and anything inside a code editor (in
// Chromium the editor's focused element is a plain div that takes its text
// through the EditContext API, in WebKit a text area).
export function isTextInput(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  if (tag === "input" || tag === "textarea" || tag === "select") return true;
  const editable = el.getAttribute("contenteditable");
  if (el.isContentEditable === true || (editable !== null && editable !== "false")) return true;
  if (TEXT_ROLES.has(el.getAttribute("role") ?? "")) return true;
  if ((el as { editContext?: unknown }).editContext) return true;
  return typeof el.closest === "function" && el.closest(".monaco-editor") !== null;
}

// A keydown handler for one hotkey (single press or sequence).
export function keyHandler(hotkey: string, onMatch: (e: KeyboardEvent) => void, mac = isMac): EventListener {
  return createKeybindingsHandler({ [toKeybinding(hotkey, mac)]: onMatch }, { timeout: SEQUENCE_TIMEOUT_MS });
}

// Text of a shortcut for badges: "Meta" as ⌘ on macOS and Ctrl elsewhere.
export function shortcutText(hotkey: string, mac = isMac): string {
  return hotkey
    .split(",")
    .map((p) =>
      p
        .trim()
        .split(/\s*\+\s*/)
        .map((k) => (k === "Meta" ? (mac ? "⌘" : "Ctrl") : k.startsWith("Arrow") ? arrow(k) : k.length === 1 ? k.toUpperCase() : k))
        .join(mac ? "" : "+"),
    )
    .join(" ");
}

function arrow(k: string): string {
  return { ArrowUp: "↑", ArrowDown: "↓", ArrowLeft: "←", ArrowRight: "→" }[k] ?? k;
}

// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AreaScopeContext, HotkeyBinding } from "./HotkeyBinding";
import { isTextInput } from "./hotkeys";

afterEach(cleanup);

// Builds the element from HTML and returns the one marked `data-target`.
function elementOf(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector<HTMLElement>("[data-target]") ?? (host.firstElementChild as HTMLElement);
}

describe("keys pressed while typing", () => {
  it.each([
    ["a text input", `<input data-target />`, true],
    ["a check box", `<input type="checkbox" data-target />`, true],
    ["a text area", `<textarea data-target></textarea>`, true],
    ["a select", `<select data-target><option>a</option></select>`, true],
    ["editable content", `<div contenteditable data-target></div>`, true],
    ["a text widget", `<div role="textbox" data-target></div>`, true],
    ["a combobox", `<button role="combobox" data-target></button>`, true],
    ["the code editor's EditContext element", `<div class="monaco-editor"><div><div class="native-edit-context" data-target></div></div></div>`, true],
    ["anything inside the code editor", `<div class="monaco-editor"><span data-target>x</span></div>`, true],
    ["a button", `<button data-target>ok</button>`, false],
    ["a plain element", `<div data-target></div>`, false],
    ["content made read-only", `<div contenteditable="false" data-target></div>`, false],
  ])("%s -> %s", (_name, html, want) => {
    expect(isTextInput(elementOf(html))).toBe(want);
  });

  it("knows an element that takes text through an EditContext of its own", () => {
    const el = elementOf(`<div data-target></div>`);
    (el as unknown as { editContext: object }).editContext = {};
    expect(isTextInput(el)).toBe(true);
  });

  it.each([
    ["null", null],
    ["the window", window],
    ["the document", document],
  ])("is false for %s", (_name, target) => expect(isTextInput(target as EventTarget | null)).toBe(false));
});

describe("the focused area's shortcut and a window-wide one with the same keys", () => {
  const press = (key: string, init: KeyboardEventInit = {}) => document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init }));

  it("fires only the area's while the area is focused, and the window's otherwise", () => {
    const area = vi.fn();
    const global = vi.fn();
    const tree = (focused: boolean) => (
      <>
        <HotkeyBinding hotkey="Shift+s" description="window" global onPress={global} />
        <AreaScopeContext.Provider value={{ focused, inOverlayPanel: false }}>
          <HotkeyBinding hotkey="Shift+s" description="area" onPress={area} />
        </AreaScopeContext.Provider>
      </>
    );
    const { rerender } = render(tree(true));
    press("S", { shiftKey: true });
    expect([area.mock.calls.length, global.mock.calls.length]).toEqual([1, 0]);
    rerender(tree(false));
    press("S", { shiftKey: true });
    expect([area.mock.calls.length, global.mock.calls.length]).toEqual([1, 1]);
  });

  it("fires neither one-letter shortcut while typing in the code editor", () => {
    const area = vi.fn();
    const global = vi.fn();
    render(
      <>
        <HotkeyBinding hotkey="M" description="window" global onPress={global} />
        <AreaScopeContext.Provider value={{ focused: true, inOverlayPanel: false }}>
          <HotkeyBinding hotkey="c" description="area" onPress={area} />
        </AreaScopeContext.Provider>
      </>,
    );
    const editor = elementOf(`<div class="monaco-editor"><div class="native-edit-context" tabindex="0" data-target></div></div>`);
    editor.dispatchEvent(new KeyboardEvent("keydown", { key: "m", bubbles: true }));
    editor.dispatchEvent(new KeyboardEvent("keydown", { key: "c", bubbles: true }));
    expect([area.mock.calls.length, global.mock.calls.length]).toEqual([0, 0]);
  });
});

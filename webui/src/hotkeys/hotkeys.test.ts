import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { keyHandler, shouldFire, toKeybinding } from "./hotkeys";

// tinykeys only looks at real KeyboardEvents; a small stand-in is enough here.
class FakeKeyboardEvent {
  constructor(
    readonly key: string,
    private readonly mods: string[] = [],
    readonly code = "",
  ) {}
  getModifierState(m: string) {
    return this.mods.includes(m);
  }
}

beforeAll(() => {
  (globalThis as { KeyboardEvent?: unknown }).KeyboardEvent = FakeKeyboardEvent;
});

const press = (h: EventListener, key: string, ...mods: string[]) =>
  h(new FakeKeyboardEvent(key, mods) as unknown as Event);

describe("toKeybinding", () => {
  it.each([
    ["Meta+w", false, "Control+w"],
    ["Meta+w", true, "Meta+w"],
    ["Meta+k, ArrowRight", false, "Control+k ArrowRight"],
    ["Shift + C", false, "Shift+C"],
    ["Meta+Shift+P", false, "Control+Shift+P"],
    ["Control+Shift+l", true, "Control+Shift+l"],
  ])("%s (mac %s) -> %s", (hotkey, mac, want) => {
    expect(toKeybinding(hotkey, mac)).toBe(want);
  });
});

describe("key sequences", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("fires a sequence completed within one second", () => {
    const fn = vi.fn();
    const h = keyHandler("Meta+k, l", fn, false);
    press(h, "k", "Control");
    vi.advanceTimersByTime(900);
    press(h, "l");
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("drops a sequence not completed within one second", () => {
    const fn = vi.fn();
    const h = keyHandler("Meta+k, l", fn, false);
    press(h, "k", "Control");
    vi.advanceTimersByTime(1001);
    press(h, "l");
    expect(fn).not.toHaveBeenCalled();
  });

  it("does not fire the second press alone or with the wrong modifier", () => {
    const fn = vi.fn();
    const h = keyHandler("Meta+k, w", fn, false);
    press(h, "w");
    press(h, "k", "Meta");
    press(h, "w");
    expect(fn).not.toHaveBeenCalled();
  });

  it("reads Meta as Control off macOS and fires single presses", () => {
    const fn = vi.fn();
    const h = keyHandler("Meta+w", fn, false);
    press(h, "w", "Meta");
    expect(fn).not.toHaveBeenCalled();
    press(h, "w", "Control");
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("matches shifted letters with blanks in the notation", () => {
    const fn = vi.fn();
    const h = keyHandler("Shift + C", fn, false);
    press(h, "C", "Shift");
    expect(fn).toHaveBeenCalledTimes(1);
  });
});

describe("shouldFire", () => {
  const base = { areaFocused: true, inInput: false, inOverlayPanel: false };
  it.each([
    ["area binding in its focused area", {}, base, true],
    ["area binding in an unfocused area", {}, { ...base, areaFocused: false }, false],
    ["global binding anywhere", { global: true }, { ...base, areaFocused: false }, true],
    ["binding while typing", {}, { ...base, inInput: true }, false],
    ["input-enabled binding while typing", { enabledInInputs: true }, { ...base, inInput: true }, true],
    ["binding in an overlay panel", {}, { ...base, inOverlayPanel: true }, false],
    ["overlay-enabled binding in an overlay panel", { enabledForOverlayPanel: true }, { ...base, inOverlayPanel: true }, true],
  ])("%s", (_name, scope, ctx, want) => {
    expect(shouldFire(scope, ctx)).toBe(want);
  });
});

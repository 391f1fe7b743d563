import { describe, expect, it, vi } from "vitest";
import { closeDecision, registerCloseGuard } from "./closeGuards";

describe("closing a tab whose page may ask first", () => {
  it.each([
    ["a tab of a route that does not ask", false, true, "close"],
    ["the active tab of a route that asks, its page not there (still loading)", true, true, "close"],
    ["a background tab of a route that asks", true, false, "bring-forward"],
  ] as const)("%s: %s", (_name, routeAsks, active, want) => {
    expect(closeDecision({ id: `t-${_name}`, active }, routeAsks)).toBe(want);
  });

  it("asks the page that holds the tab, instead of closing it", () => {
    const ask = vi.fn();
    const unregister = registerCloseGuard("form", ask);
    expect(closeDecision({ id: "form", active: true }, true)).toBe("ask");
    expect(ask).toHaveBeenCalledTimes(1);
    unregister();
    expect(closeDecision({ id: "form", active: true }, true)).toBe("close");
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it("asks a background form as soon as its page is back, and only once", () => {
    const ask = vi.fn();
    expect(closeDecision({ id: "later", active: false }, true)).toBe("bring-forward");
    const unregister = registerCloseGuard("later", ask);
    expect(ask).toHaveBeenCalledTimes(1);
    unregister();
    registerCloseGuard("later", ask)();
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it("keeps the newer page's question when an older page of the tab goes", () => {
    const older = vi.fn();
    const newer = vi.fn();
    const dropOlder = registerCloseGuard("swap", older);
    const dropNewer = registerCloseGuard("swap", newer);
    dropOlder();
    expect(closeDecision({ id: "swap", active: true }, true)).toBe("ask");
    expect([older.mock.calls.length, newer.mock.calls.length]).toEqual([0, 1]);
    dropNewer();
  });
});

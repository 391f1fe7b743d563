import { describe, expect, it, vi } from "vitest";
import { askInTurn, asksBeforeClose, closeAnswered, closeDecision, registerCloseGuard } from "./closeGuards";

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

  it.each([
    ["a background tab of a route that asks", "bg", true, false, true],
    ["the active tab of a route that asks, its page not there", "loading", true, true, false],
    ["a tab of a route that does not ask", "plain", false, false, false],
  ] as const)("counts %s among the tabs that ask when several close: %s", (_name, id, routeAsks, active, want) => {
    expect(asksBeforeClose({ id, active }, routeAsks)).toBe(want);
  });

  it("asks the tabs of a close of several one after another, until the user stays", () => {
    const shown: string[] = [];
    const asked: string[] = [];
    const bringForward = (id: string) => (id === "gone" ? false : (shown.push(id), true));
    const unregister = registerCloseGuard("f1", () => asked.push("f1"));
    askInTurn(["f1", "gone", "f2", "f3"], bringForward);
    expect(asked).toEqual(["f1"]);
    // Another tab's answer does not move the round on.
    closeAnswered("f2", true);
    closeAnswered("f1", true);
    unregister();
    // f2's page is not there yet: it asks once it is.
    expect(shown).toEqual(["f1", "f2"]);
    registerCloseGuard("f2", () => asked.push("f2"))();
    expect(asked).toEqual(["f1", "f2"]);
    closeAnswered("f2", false);
    expect(shown).toEqual(["f1", "f2"]);
    closeAnswered("f2", true);
    expect(shown).toEqual(["f1", "f2"]);
  });
});

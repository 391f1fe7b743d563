// The tab workspace of a connected window: areas, tabs, keys, the shell's context
// menu, and where the workspace is kept.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { afterScheduledRenders, openApp, screenshot, splitAccountInfoRight } from "./steps.mjs";

// Tabs in the leaves of a saved area tree.
function tabsOf(slot) {
  if (!slot) return [];
  return [...(slot.tabs ?? []), ...tabsOf(slot.left_or_top), ...tabsOf(slot.right_or_bottom)];
}

const leafCount = (slot) => (!slot ? 0 : slot.tabs ? 1 : leafCount(slot.left_or_top) + leafCount(slot.right_or_bottom));

test.describe("workspace", () => {
  test.beforeEach(async ({ page, backend, nats }) => {
    await openApp(page, await storeConnection(backend, { name: "Local NATS", url: nats.url }));
  });

  test("tabs persist across a page reload through the backend", async ({ page }) => {
    const savedSplit = page.waitForRequest(
      (r) => r.method() === "PUT" && r.url().endsWith("/view-state") && leafCount(r.postDataJSON().tab_slots) === 2,
    );
    await splitAccountInfoRight(page);
    const saved = await savedSplit;
    expect(tabsOf(saved.postDataJSON().tab_slots).filter((t) => t.label === "Account")).toHaveLength(2);
    expect((await saved.response())?.ok()).toBe(true);
    await screenshot(page, "workspace-split.png");

    await page.reload();
    await expect(page.getByTestId("workspace")).toBeVisible();
    await expect(page.getByTestId("tab-slot")).toHaveCount(2);
    await expect(page.getByTestId("tab").filter({ hasText: "Account" })).toHaveCount(2);
  });

  test("a tab's native context menu closes it through the shell's event", async ({ page, shell }) => {
    await splitAccountInfoRight(page);
    const menu = await shell.menuAfter(page, () => page.getByTestId("tab-slot").nth(1).getByTestId("tab").first().click({ button: "right" }));
    expect(menu.labels).toEqual(["Close", "Close Others", "---", "Close to the Left", "Close to the Right", "---", "Close All [Ctrl+K W]"]);
    await menu.choose("Close");
    await expect(page.getByTestId("tab-slot")).toHaveCount(1);
  });

  test("the split button's tooltip stays hidden while its menu is open", async ({ page }) => {
    // The page's clock steps the tooltip's delay.
    await page.clock.install();
    await page.reload();
    await expect(page.getByTestId("workspace")).toBeVisible();
    const button = page.getByRole("button", { name: "Split pane" });
    const tooltip = page.getByRole("tooltip", { name: "Split pane" });
    await button.hover();
    await page.clock.runFor(1000);
    await expect(tooltip).toBeVisible();

    await button.click();
    const splitRight = page.getByRole("button", { name: "Split right" });
    await expect(splitRight).toBeVisible();
    // Leaving the button for the menu and coming back does not bring the tooltip
    // back over the menu.
    await splitRight.hover();
    await button.hover({ position: { x: 4, y: 4 } });
    await page.clock.runFor(1000);
    await afterScheduledRenders(page);
    await expect(splitRight.locator("kbd")).toBeVisible();
    await expect(tooltip).toHaveCount(0);

    await page.keyboard.press("Escape");
    await expect(splitRight).toHaveCount(0);
  });

  test("splits and closes tabs with key sequences of the focused area", async ({ page }) => {
    const areas = page.getByTestId("tab-slot");
    await expect(areas).toHaveCount(1);
    await areas.first().click();
    await page.keyboard.press("Control+k");
    await page.keyboard.press("l");
    await expect(areas).toHaveCount(2);
    await page.keyboard.press("Control+w");
    await expect(areas).toHaveCount(1);
  });

  test("keeps nothing in browser storage", async ({ page }) => {
    await splitAccountInfoRight(page);
    const usage = await page.evaluate(async () => ({
      local: localStorage.length,
      session: sessionStorage.length,
      indexedDB: (await indexedDB.databases()).length,
    }));
    expect(usage).toEqual({ local: 0, session: 0, indexedDB: 0 });
  });
});

// The window frame: the sidebar's size and collapsed state, the explorer's
// sections and search, and the navigation rail.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createStreams, explorerEntry, openApp } from "./steps.mjs";

const stored = (page, pathEnd) =>
  page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith(pathEnd)).then((r) => r.postDataJSON());

test.describe("window frame", () => {
  let connection;
  test.beforeEach(async ({ page, backend, nats }) => {
    connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await createStreams(backend, connection, ["orders", "payments", "users"]);
    await openApp(page, connection);
  });

  test("a click on the handle collapses the sidebar, Meta+b brings it back, a drag resizes it; each is stored", async ({ page }) => {
    const handle = page.getByTestId("sidebar-handle");
    let write = stored(page, "/api/ui-settings/global/sidebarCollapsed");
    await handle.click();
    expect(await write).toEqual({ value: "true" });
    await expect(page.getByTestId("sidebar-panel")).toHaveCount(0);

    write = stored(page, "/api/ui-settings/global/sidebarCollapsed");
    await page.keyboard.press("Control+b");
    expect(await write).toEqual({ value: "false" });
    await expect(page.getByTestId("sidebar-panel")).toBeVisible();

    write = stored(page, "/api/ui-settings/global/sidebarSize");
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + 3, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 40, box.y + 200, { steps: 5 });
    await page.mouse.move(38 + 0.4 * 1280, box.y + 200, { steps: 5 });
    await page.mouse.up();
    expect(Number((await write).value)).toBeCloseTo(40, 0);
    await expect(page.getByTestId("sidebar-panel")).toBeVisible();
  });

  test("a section header collapses its section and is stored per connection; the search filters the lists", async ({ page }) => {
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await expect(explorerEntry(page, "orders")).toBeVisible();
    const write = stored(page, `/api/connections/${connection.id}/ui-settings/navigation.streams_expanded`);
    await page.getByTestId("section-streams").click();
    expect(await write).toEqual({ value: "false" });
    await expect(explorerEntry(page, "orders")).toHaveCount(0);
    await page.getByTestId("section-streams").click();
    await expect(explorerEntry(page, "orders")).toBeVisible();

    await page.getByRole("button", { name: "Search", exact: true }).click();
    await page.getByPlaceholder("Search...").fill("pay");
    await expect(page.getByTestId("explorer-entry").filter({ hasText: /orders|users/ })).toHaveCount(0);
    await expect(explorerEntry(page, "payments")).toBeVisible();
    await page.getByPlaceholder("Search...").press("Escape");
    await expect(explorerEntry(page, "orders")).toBeVisible();
  });

  test("the rail opens the settings and the documentation, and chooses the explorer", async ({ page, shell }) => {
    await page.getByRole("button", { name: "Zorv Docs" }).click();
    const link = await shell.calls.first("open_url");
    expect(link.args.url).toMatch(/^https:\/\/zorv\.example\//);
    await expect(page.getByRole("button", { name: "Cluster Explorer" })).toHaveAttribute("aria-pressed", "true");
    await page.getByRole("button", { name: "Application Settings" }).click();
    await expect(page.getByTestId("settings-dialog")).toBeVisible();
  });
});

test("the explorer arriving late leaves the window's columns in place, still hidden by a dialog opened before", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(/\/assets\/deferred-[^/]*\.js$/, async (route) => {
    await released;
    await route.continue();
  });
  await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
  const topBar = page.locator("header[data-drag-region]");
  await expect(page.getByRole("button", { name: "Toggle Navigation" })).toBeVisible();
  // Marks this very element: a top bar laid anew would not carry it.
  await topBar.evaluate((el) => (el.dataset.before = "explorer"));
  await page.getByRole("button", { name: "Application Settings" }).click();
  await expect(page.getByTestId("settings-dialog")).toBeVisible();
  await expect(page.getByRole("button", { name: "Toggle Navigation" })).toHaveCount(0);

  release();
  await expect(page.getByTestId("workspace")).toBeAttached();
  await expect(topBar).toHaveAttribute("data-before", "explorer");
  await expect(page.getByRole("button", { name: "Toggle Navigation" })).toHaveCount(0);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("button", { name: "Toggle Navigation" })).toBeVisible();
});

// The activities panel. The activity list arrives over the backend's activities
// socket; here a stand-in sends the updates so the test decides their order.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { openApp, screenshotBothThemes } from "./steps.mjs";

const started = new Date(Date.now() - 65_000).toISOString();
const entry = (id, type, fields = {}) => ({ id, type, title: `${type} ${id}`, subtitle: "working", started_at: started, ...fields });

const FULL = {
  type: "FULL",
  activities: [
    entry("watch", "KV_WATCH", { tab_id: "t-watch" }),
    entry("up", "OBJECT_STORE_PUT_OBJECTS", { has_progress: true, progress: 42.5 }),
    entry("backup", "STREAM_BACKUP", { result: "ABORT", stopped_at: started }),
    entry("done", "OBJECT_STORE_GET_OBJECTS", { result: "SUCCESS", success_toast_message: "3 objects downloaded", stopped_at: new Date().toISOString() }),
    entry("broken", "OBJECT_STORE_PUT_OBJECTS", {
      result: "FAIL",
      failed_short_message: "upload failed",
      failed_long_message: "line one\n<b>line two</b>",
      stopped_at: new Date().toISOString(),
    }),
  ],
};

test.describe("activities panel (activities socket answered by a test stand-in)", () => {
  let socket;
  test.beforeEach(async ({ page, backend, nats }) => {
    let resolveOpened;
    const opened = new Promise((resolve) => (resolveOpened = resolve));
    // In place before the page loads: a socket the page opens before the route
    // is installed reaches the real backend and is never handed to the test.
    await page.routeWebSocket(/\/activities\//, (ws) => {
      socket = ws;
      resolveOpened();
    });
    await openApp(page, await storeConnection(backend, { name: "Local NATS", url: nats.url }));
    await opened;
  });

  const rows = (page) => page.getByTestId("activity-row");
  const open = async (page) => {
    await page.getByRole("button", { name: "Activities" }).click();
    await expect(page.getByTestId("activities-panel")).toBeVisible();
  };

  test("keeps the list from full and changed updates and clears only finished entries", async ({ page, backend }) => {
    await open(page);
    await expect(page.getByText("No activities found")).toBeVisible();
    socket.send(JSON.stringify(FULL));
    // The aborted backup is not shown.
    await expect(rows(page)).toHaveCount(4);
    await expect(page.getByTestId("activities-footer")).toHaveText("2 running activities");
    await expect(rows(page).nth(1)).toContainText("42.5%");
    await expect(rows(page).nth(2)).toContainText("3 objects downloaded");

    // An aborted watch goes at once; an aborted upload stays with "Aborted".
    const aborts = [];
    page.on("request", (r) => r.method() === "PUT" && r.url().includes("/abort") && aborts.push(new URL(r.url()).pathname));
    await rows(page).nth(1).getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => aborts).toEqual([expect.stringMatching(/\/activities\/up\/abort$/)]);
    socket.send(JSON.stringify({ type: "DIFF", activities: [entry("watch", "KV_WATCH", { result: "ABORT" }), entry("up", "OBJECT_STORE_PUT_OBJECTS", { result: "ABORT" })] }));
    await expect(rows(page)).toHaveCount(3);
    await expect(rows(page).first()).toContainText("Aborted");
    await expect(page.getByTestId("activities-footer")).toHaveText("0 running activities");

    socket.send(JSON.stringify({ type: "DIFF", activities: [entry("new", "SERVER_STATS_WATCH")] }));
    await expect(rows(page).first()).toContainText("SERVER_STATS_WATCH new");
    await expect(page.getByTestId("activities-footer")).toHaveText("1 running activity");
    await page.getByRole("button", { name: "Clear finished activities" }).click();
    await expect(rows(page)).toHaveCount(1);
    await expect(rows(page)).toContainText("SERVER_STATS_WATCH new");
    void backend;
  });

  test("shows a failure's details as plain text on their own lines", async ({ page }) => {
    await open(page);
    socket.send(JSON.stringify(FULL));
    await rows(page).filter({ hasText: "upload failed" }).getByRole("button", { name: "Error Details" }).click();
    const details = page.getByTestId("error-details");
    await expect(details).toHaveText("line one\n<b>line two</b>");
    expect(await details.locator("b").count()).toBe(0);
    const box = await details.boundingBox();
    expect(box.height).toBeGreaterThan(25);
  });

  test("looks right in both themes", async ({ page, backend }) => {
    await screenshotBothThemes(page, backend, "activities", async () => {
      await expect.poll(() => socket !== undefined).toBe(true);
      await open(page);
      socket.send(JSON.stringify(FULL));
      await expect(rows(page)).toHaveCount(4);
      return page;
    });
  });
});

// The dashboard and the account page of a connection.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createStreams, explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const card = (page, title) => page.getByTestId("number-card").filter({ has: page.getByText(title, { exact: true }) });

// The app on a connection whose account has the streams orders and payments.
async function openDashboard(page, backend, nats) {
  const connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
  await createStreams(backend, connection, ["orders", "payments"]);
  await openApp(page, connection);
}

test.describe("dashboard", () => {
  test.beforeEach(async ({ page, backend, nats }) => openDashboard(page, backend, nats));

  test("sums up the streams, has no cluster section without a system account and opens a stream from a chart", async ({ page }) => {
    const dashboard = page.getByTestId("dashboard");
    await expect(card(page, "Streams").getByTestId("number-card-value")).toHaveText("2");
    await expect(dashboard.getByRole("region", { name: "Cluster" })).toHaveCount(0);
    // Without a system account the refresh control sits beside "Streams".
    await expect(dashboard.getByRole("region", { name: "Streams" }).getByTestId("refresh-button")).toBeVisible();
    await expect(card(page, "Object Buckets").getByTestId("number-card-value")).toHaveText("0");
    await expect(dashboard.getByRole("region", { name: "Object Buckets by Size" })).toContainText("No object buckets found");
    await expect(dashboard.getByRole("region", { name: "Object Buckets by Storage" })).toContainText("No object buckets found");
    await dashboard.getByRole("region", { name: "Streams by Message Amount" }).getByTestId("bar-row").filter({ hasText: "payments" }).click();
    await expect(page.getByTestId("tab").filter({ hasText: "payments" })).toBeVisible();
  });

  test("the account page shows who the connection is and its JetStream usage", async ({ page }) => {
    await explorerEntry(page, "Account").click();
    const account = page.getByTestId("account-page");
    await expect(account.getByTestId("info-row").filter({ hasText: "JetStream Enabled" })).toContainText("true");
    await expect(account).toContainText("No permissions configured (unrestricted access)");
    await expect(account.getByTestId("usage-row").filter({ hasText: "Streams" }).first()).toContainText("2 / unlimited");
    await expect(account.getByRole("tablist", { name: "Tiers" })).toBeHidden();
  });

  test("look right in both themes", async ({ page, backend }) => {
    await screenshotBothThemes(page, backend, "dashboard", async () => {
      await expect(card(page, "Streams").getByTestId("number-card-value")).toHaveText("2");
      return page;
    });
    await screenshotBothThemes(page, backend, "account", async () => {
      await explorerEntry(page, "Account").click();
      await expect(page.getByTestId("account-page")).toContainText("Account information");
      return page;
    });
  });
});

test.describe("dashboard refresh", () => {
  // The page's clock runs while the app starts, then stands still: the test
  // lets the refresh periods pass, however long the machine takes for them.
  test.beforeEach(async ({ page, backend, nats }) => {
    await page.clock.install();
    await openDashboard(page, backend, nats);
    await page.clock.pauseAt(Date.now() + 60_000);
  });

  test("the refresh mode is kept in the tab and fetches every chosen period", async ({ page }) => {
    const statistics = [];
    page.on("request", (r) => r.url().endsWith("/stream_stats") && statistics.push(r));
    // The first statistics are shown, so nothing of the dashboard is being
    // fetched. The page hears of an answer on a timer of its clock: each look
    // lets the timers already due run.
    for (const [title, value] of [["Streams", "2"], ["KV Buckets", "0"], ["Object Buckets", "0"]]) {
      const shown = card(page, title).getByTestId("number-card-value");
      await expect.poll(async () => (await page.clock.runFor(0), await shown.textContent())).toBe(value);
    }
    const before = statistics.length;

    const saved = page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith("/view-state") && JSON.stringify(r.postDataJSON()).includes('"refreshTime":"1"'));
    const refresh = page.getByTestId("dashboard").getByTestId("refresh-button");
    await refresh.getByRole("button", { name: "Refresh Mode" }).click();
    await page.getByPlaceholder("Search...").fill("1");
    await expect(page.getByRole("option")).toHaveText(["1s", "10s"]);
    await page.getByRole("option", { name: "1s", exact: true }).click();
    await expect(refresh).toContainText("1s");
    await page.clock.runFor(150);
    await saved;

    // One period after the choice (and the tick's 50 ms), the statistics are fetched again.
    const fetched = page.waitForRequest((r) => r.url().endsWith("/stream_stats"));
    await page.clock.runFor(900);
    await fetched;
    expect(statistics.length).toBe(before + 1);
    // And again in a later period, once that fetch is answered (a tick is
    // skipped while any dashboard query, retries included, is still fetching).
    await page.clock.resume();
    await page.waitForRequest((r) => r.url().endsWith("/stream_stats"));
  });
});

test.describe("dashboard without JetStream", () => {
  test.use({ natsOptions: { jetstream: false } });

  test("shows the three notices and asks for no statistics", async ({ page, backend, nats }) => {
    const asked = [];
    page.on("request", (r) => /_stats$/.test(new URL(r.url()).pathname) && asked.push(r.url()));
    await openApp(page, await storeConnection(backend, { name: "No JetStream", url: nats.url }));
    await expect(page.getByTestId("dashboard").getByText("JetStream disabled")).toHaveCount(3);
    expect(asked).toEqual([]);
  });
});

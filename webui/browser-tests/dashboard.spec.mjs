// The dashboard and the account page of a connection.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createStreams, explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const card = (page, title) => page.getByTestId("number-card").filter({ has: page.getByText(title, { exact: true }) });

test.describe("dashboard", () => {
  let connection;
  test.beforeEach(async ({ page, backend, nats }) => {
    connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await createStreams(backend, connection, ["orders", "payments"]);
    await openApp(page, connection);
  });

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

  test("the refresh mode is kept in the tab and fetches every chosen period", async ({ page }) => {
    const saved = page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith("/view-state") && JSON.stringify(r.postDataJSON()).includes('"refreshTime":"1"'));
    const refresh = page.getByTestId("dashboard").getByTestId("refresh-button");
    await refresh.getByRole("button", { name: "Refresh Mode" }).click();
    await page.getByPlaceholder("Search...").fill("1");
    await expect(page.getByRole("option")).toHaveText(["1s", "10s"]);
    await page.getByRole("option", { name: "1s", exact: true }).click();
    await saved;
    await expect(refresh).toContainText("1s");
    // Two more statistics requests follow (a tick is skipped while any dashboard
    // query, retries included, is still fetching).
    let count = 0;
    page.on("request", (r) => r.url().endsWith("/stream_stats") && count++);
    await expect.poll(() => count, { timeout: 40_000 }).toBeGreaterThanOrEqual(2);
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

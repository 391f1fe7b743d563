// The micro-service pages against real services made with the official NATS
// JavaScript client, through the real backend and a real nats-server.
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { startServices } from "./processes.mjs";
import { explorerEntry, openApp, screenshot, storeTheme } from "./steps.mjs";

const test = base.extend({
  services: async ({ nats }, use) => {
    const services = startServices(nats.url);
    try {
      await services.ready;
      await use(services);
    } finally {
      await services.stop();
    }
  },
});

const bodyRows = (table) => table.getByRole("rowgroup").nth(1).getByRole("row");
const stat = (page, label) => page.getByTestId("micro-stat").filter({ has: page.getByText(label, { exact: true }) });

for (const theme of ["dark", "light"]) {
  test(`services with their instances, endpoints and metadata (${theme} theme)`, async ({ page, backend, nats, services }) => {
    expect(services).toBeDefined();
    await storeTheme(backend, theme);
    const connection = await storeConnection(backend, { name: "micro", url: nats.url });
    await openApp(page, connection);

    await explorerEntry(page, "billing").dblclick();
    const instances = page.getByTestId("table-microservice_instances");
    await expect(bodyRows(instances)).toHaveCount(3);
    await expect(stat(page, "Instances")).toContainText("3");
    await expect(stat(page, "Deployed Versions")).toContainText("2");
    await expect(stat(page, "Total Requests")).toContainText("3");
    await expect(stat(page, "Total Errors")).toContainText("0");
    await expect(stat(page, "Avg Processing Time")).toContainText("ms");
    await expect(instances).toContainText('{"region":"eu","tier":"gold"}');
    await screenshot(page, `microservice-instances-${theme}.png`);

    // The instance with the gold tier: its endpoint and its metadata.
    await bodyRows(instances).filter({ hasText: "gold" }).click();
    const endpoints = page.getByTestId("table-microservice_endpoints");
    await expect(bodyRows(endpoints)).toHaveCount(1);
    await expect(endpoints).toContainText("billing.echo");
    await expect(page.getByTestId("tab").filter({ hasText: "-> billing" })).toBeVisible();
    await screenshot(page, `microservice-endpoints-${theme}.png`);
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Metadata", exact: true }).click();
    await expect(page.getByTestId("micro-metadata")).toContainText("tier:");
    await expect(page.getByTestId("micro-metadata")).toContainText("gold");
    await screenshot(page, `microservice-metadata-${theme}.png`);

    // A service without requests shows --- and an instance without metadata says so.
    await explorerEntry(page, "idle").dblclick();
    await expect(stat(page, "Avg Processing Time")).toContainText("---");
    const idleRows = bodyRows(page.getByTestId("table-microservice_instances"));
    await expect(idleRows).toHaveCount(1);
    await expect(idleRows.first()).toContainText("---");
    await idleRows.first().click();
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Metadata", exact: true }).click();
    await expect(page.getByText("No metadata present")).toBeVisible();
  });
}

// While the server is gone the pages say so in the backend's words, and
// show neither an empty list nor the figures from before.
test("the pages of a service tell why they cannot ask it", async ({ page, backend, nats, services }) => {
  expect(services).toBeDefined();
  const connection = await storeConnection(backend, { name: "micro", url: nats.url });
  await openApp(page, connection);
  await explorerEntry(page, "billing").dblclick();
  const instances = page.getByTestId("table-microservice_instances");
  await expect(bodyRows(instances)).toHaveCount(3);
  await bodyRows(instances).filter({ hasText: "gold" }).click();
  await expect(bodyRows(page.getByTestId("table-microservice_endpoints"))).toHaveCount(1);

  await nats.down();
  const refresh = page.getByTestId("refresh-button").filter({ visible: true }).getByRole("button", { name: "Refresh", exact: true });
  await refresh.click();
  // The page's own notice, apart from the banner of the lost connection.
  const failure = page.getByRole("alert").filter({ visible: true, hasText: /^Error/ });
  await expect(failure).toContainText("not connected: the connection to the NATS server is down");
  await expect(failure).not.toContainText("Microservice instance not found");

  await page.getByTestId("tab").filter({ hasText: /^billing$/ }).getByRole("tab").click();
  await expect(failure).toContainText("not connected: the connection to the NATS server is down");
  await expect(page.getByTestId("table-microservice_instances")).toHaveCount(0);
  await expect(stat(page, "Instances")).toHaveCount(0);
});

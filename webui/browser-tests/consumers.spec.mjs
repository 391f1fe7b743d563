// The consumers of a stream: list, form (create, edit, duplicate) and details,
// against a real nats-server through the real backend.
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const test = base.extend({
  connection: async ({ backend, nats }, use) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
      name: "ORDERS",
      subjects: ["a.>"],
      storage: "memory",
      num_replicas: 1,
    });
    await use(connection);
  },
});

const consumerPath = (connection, name) => `/api/connections/${encodeURIComponent(connection.id)}/streams/ORDERS/consumers/${name}`;
// The form's own button (the list behind it has one of the same name).
const formButton = (page, name) => page.locator("form").getByRole("button", { name });
const rows = (page) => page.getByTestId("table-stream_consumers").getByRole("rowgroup").nth(1).getByRole("row");

async function openConsumers(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, "ORDERS").dblclick();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Consumers", exact: true }).click();
  await expect(page.getByTestId("consumer-count")).toBeVisible();
}

test("create, edit and duplicate a consumer", async ({ page, backend, connection }) => {
  await openConsumers(page, connection);
  await expect(page.getByTestId("consumer-count")).toHaveText("0 consumers");
  await page.getByRole("button", { name: "Create Consumer" }).click();
  await expect(page.getByTestId("tab").filter({ hasText: "Create Consumer -> ORDERS" })).toBeVisible();

  await page.getByLabel("Consumer Name *").fill("worker");
  await page.getByLabel("Durable Name").fill("worker");
  await page.getByLabel("Deliver Policy").selectOption("by_start_time");
  // A day in the past is accepted: the calendar has no lower bound.
  await expect(page.getByLabel("Start Time - Date")).not.toHaveAttribute("min");
  await page.getByLabel("Start Time - Date").fill("2024-03-01");
  await page.getByLabel("Start Time", { exact: true }).fill("08:30:00");
  // An unreadable number is reported and blocks the submission.
  await page.getByLabel("Max Ack Pending").fill("lots");
  await page.getByLabel("Max Expires (ms)").fill("1500");
  await formButton(page, "Create Consumer").click();
  await expect(page.getByText("Max Ack Pending must be a whole number")).toBeVisible();
  await expect(page.getByLabel("Max Ack Pending")).toHaveAttribute("aria-invalid", "true");
  await page.getByLabel("Max Ack Pending").fill("250");
  await formButton(page, "Create Consumer").click();
  await expect(page.getByRole("heading", { name: "Confirm Consumer Creation" })).toBeVisible();
  await page.getByRole("dialog").getByRole("button", { name: "Create Consumer" }).click();
  await expect(page.getByText("Consumer created")).toBeVisible();

  const created = await backend.request("GET", consumerPath(connection, "worker"));
  expect(created.config.max_ack_pending).toBe(250);
  // Typed as milliseconds, sent as nanoseconds.
  expect(created.config.max_expires).toBe(1_500_000_000);
  expect(new Date(created.config.opt_start_time).getTime()).toBe(new Date("2024-03-01T08:30:00").getTime());

  await expect(page.getByTestId("consumer-count")).toHaveText("1 consumer");

  // Edit and duplicate a consumer that delivers all messages (the server refuses
  // any update of a consumer with a start time).
  await backend.request("POST", consumerPath(connection, "").slice(0, -1), { config: { name: "reader", durable_name: "reader", ack_policy: "explicit", deliver_policy: "all", max_expires: 1_500_000_000 } });
  await expect(page.getByTestId("consumer-count")).toHaveText("2 consumers");
  await rows(page).filter({ hasText: "reader" }).getByRole("button", { name: "Edit" }).click();
  await expect(page.getByTestId("tab").filter({ hasText: "Edit Consumer -> reader" })).toBeVisible();
  await expect(page.getByLabel("Max Expires (ms)")).toHaveValue("1500");
  await page.getByLabel("Description").fill("reads orders");
  await formButton(page, "Save Changes").click();
  await expect(page.getByRole("heading", { name: "Confirm Consumer Update" })).toBeVisible();
  await expect(page.getByTestId("config-updated")).toContainText("reads orders");
  await page.getByRole("button", { name: "Update Consumer" }).click();
  await expect(page.getByText("Consumer updated")).toBeVisible();
  await expect.poll(async () => (await backend.request("GET", consumerPath(connection, "reader"))).config.description).toBe("reads orders");
  expect((await backend.request("GET", consumerPath(connection, "reader"))).config.max_expires).toBe(1_500_000_000);

  // Duplicate from the details page.
  await page.getByTestId("tab").filter({ hasText: "ORDERS" }).first().click();
  await rows(page).filter({ hasText: "reader" }).click({ position: { x: 20, y: 10 } });
  await expect(page.getByTestId("tab").filter({ hasText: "reader -> ORDERS" })).toBeVisible();
  await page.getByRole("button", { name: "Duplicate" }).click();
  await expect(page.getByLabel("Consumer Name *")).toHaveValue("");
  await expect(page.getByLabel("Description")).toHaveValue("reads orders");
  await page.getByLabel("Consumer Name *").fill("reader2");
  await formButton(page, "Create Consumer").click();
  await expect.poll(async () => (await backend.request("GET", consumerPath(connection, "reader2"))).config.description).toBe("reads orders");

  await screenshotBothThemes(page, backend, "stream-consumers", async () => {
    await page.getByTestId("tab").filter({ hasText: /^ORDERS$/ }).click();
    await expect(page.getByTestId("consumer-count")).toHaveText("3 consumers");
  });
});

test("the form and what was typed in it stay while another entry is shown", async ({ page, connection }) => {
  await openConsumers(page, connection);
  await page.getByRole("button", { name: "Create Consumer" }).click();
  const formTab = page.getByTestId("tab").filter({ hasText: "Create Consumer -> ORDERS" });
  await page.getByLabel("Consumer Name *").fill("half_done");
  await explorerEntry(page, "Dashboard").click();
  await expect(page.getByTestId("tab").filter({ hasText: "Dashboard" })).toBeVisible();
  await expect(formTab).toHaveCount(1);
  await formTab.click();
  await expect(page.getByLabel("Consumer Name *")).toHaveValue("half_done");
});

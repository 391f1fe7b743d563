// A double click on a button that changes something sends one request, and a
// confirmation step cannot be skipped by it. Real backend and nats-server.
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { publish } from "./natsPublish.mjs";
import { explorerEntry, openApp } from "./steps.mjs";

const STREAM = "ORDERS";

const test = base.extend({
  // The stream ORDERS with 10 messages on a.1.
  connection: async ({ backend, nats }, use) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
      name: STREAM,
      subjects: ["a.>"],
      storage: "memory",
      num_replicas: 1,
    });
    await publish(nats.url, Array.from({ length: 10 }, (_, i) => ({ subject: "a.1", data: `m ${i + 1}` })));
    await expect.poll(async () => (await backend.request("GET", streamPath(connection))).state.messages).toBe(10);
    await use(connection);
  },
});

const streamPath = (connection, rest = "") => `/api/connections/${encodeURIComponent(connection.id)}/streams/${STREAM}${rest}`;
const dialog = (page) => page.getByRole("dialog");

// Counts the requests of `method` whose path matches `pattern`.
function countRequests(page, method, pattern) {
  const seen = [];
  page.on("request", (r) => {
    if (r.method() === method && pattern.test(new URL(r.url()).pathname)) seen.push(r);
  });
  return seen;
}

async function openHistory(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, STREAM).dblclick();
  const history = page.getByRole("group", { name: "Mode" }).getByRole("button", { name: "History" });
  await history.click();
  await expect(history).toHaveAttribute("aria-pressed", "true");
  await expect(page.getByTestId("message-count")).toHaveText("10 fetched messages");
}

test("a double click on Save Filter Set stores one set", async ({ page, backend, connection }) => {
  await openHistory(page, connection);
  await page.getByRole("button", { name: "Open Filters" }).click();
  await page.getByRole("menuitem", { name: "Subject" }).click();
  await page.locator("#filter-subject").fill("a.1");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await page.keyboard.press("Control+s");
  await dialog(page).locator("#filter-set-name").fill("first ones");

  const posts = countRequests(page, "POST", /\/filter-sets$/);
  const saved = page.waitForResponse((r) => r.request().method() === "POST" && r.url().endsWith("/filter-sets"));
  await dialog(page).getByRole("button", { name: "Save Filter Set" }).dblclick();
  expect((await saved).ok()).toBe(true);
  await expect(dialog(page)).toHaveCount(0);
  expect(posts).toHaveLength(1);
  const sets = await backend.request("GET", streamPath(connection, "/filter-sets"));
  expect(sets.map((s) => s.name)).toEqual(["first ones"]);
});

test("a double click on Delete Messages only arms it; a further click deletes", async ({ page, backend, connection }) => {
  await openHistory(page, connection);
  const rows = page.getByTestId("table-stream_messages").getByRole("rowgroup").nth(1).getByRole("row");
  for (const seq of [2, 3]) await rows.filter({ has: page.getByText(String(seq), { exact: true }) }).getByLabel("Select row").check();
  const deletes = countRequests(page, "PUT", /\/delete_messages$/);
  const bar = page.getByTestId("selection-bar");

  await bar.getByRole("button", { name: "Delete Messages" }).dblclick();
  await expect(bar.getByRole("button", { name: "Click to confirm" })).toBeVisible();
  expect(deletes).toHaveLength(0);
  expect((await backend.request("GET", streamPath(connection))).state.messages).toBe(10);

  const deleted = page.waitForResponse((r) => r.url().includes("/delete_messages"));
  await bar.getByRole("button", { name: "Click to confirm" }).click();
  expect((await deleted).ok()).toBe(true);
  await expect(page.getByText("Deleted 2 messages")).toBeVisible();
  expect(deletes).toHaveLength(1);
  expect((await backend.request("GET", streamPath(connection))).state.messages).toBe(8);
});

test("a double click on Create Stream in its confirmation creates once", async ({ page, backend, connection }) => {
  await openApp(page, connection);
  await page.keyboard.press("Control+Shift+C");
  await page.getByTestId("create-palette").getByRole("textbox").fill("Create Stream");
  await page.keyboard.press("Enter");
  const form = page.getByRole("form", { name: "Stream Form" });
  await page.locator("#field-name").fill("once");
  await page.locator("#field-subjects").fill("once.>");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");
  await form.getByRole("button", { name: "Create Stream" }).click();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"name": "once"');

  const creates = countRequests(page, "POST", /\/streams(\/from-config)?$/);
  const created = page.waitForResponse((r) => r.request().method() === "POST" && /\/streams(\/from-config)?$/.test(new URL(r.url()).pathname));
  await dialog(page).getByRole("button", { name: "Create Stream" }).dblclick();
  expect((await created).ok()).toBe(true);
  await expect(page.getByTestId("tab").filter({ hasText: /^once$/ })).toBeVisible();
  expect(creates).toHaveLength(1);
});

test("a double click on Create Consumer in its confirmation creates once", async ({ page, connection }) => {
  await openApp(page, connection);
  await explorerEntry(page, STREAM).dblclick();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Consumers", exact: true }).click();
  await page.getByRole("button", { name: "Create Consumer" }).click();
  await page.getByLabel("Consumer Name *").fill("worker");
  await page.getByLabel("Durable Name").fill("worker");
  await page.locator("form").getByRole("button", { name: "Create Consumer" }).click();
  await expect(page.getByRole("heading", { name: "Confirm Consumer Creation" })).toBeVisible();

  const creates = countRequests(page, "POST", /\/consumers$/);
  const created = page.waitForResponse((r) => r.request().method() === "POST" && /\/consumers$/.test(new URL(r.url()).pathname));
  await dialog(page).getByRole("button", { name: "Create Consumer" }).dblclick();
  expect((await created).ok()).toBe(true);
  await expect(page.getByText("Consumer created")).toBeVisible();
  expect(creates).toHaveLength(1);
});

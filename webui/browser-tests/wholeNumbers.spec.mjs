// The server's 64-bit numbers beyond 2^53 through the real backend and a real
// nats-server: shown with every digit, edited and saved without rounding, and
// a message opened by such a sequence. Streams are made and read back with raw
// JetStream API requests, whose JSON the test reads as text: a JSON reader of
// its own would round the very numbers under test.
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { natsRequest, publish } from "./natsPublish.mjs";
import { explorerEntry, openApp } from "./steps.mjs";

const MAX_MSGS = "9007199254740993";
const MAX_AGE = "31536000000000001";

const test = base.extend({
  // The stream BIG with limits above 2^53, made through the JetStream API, and one message.
  connection: async ({ backend, nats }, use) => {
    const config = `{"name":"BIG","subjects":["big.>"],"storage":"memory","num_replicas":1,"max_msgs":${MAX_MSGS},"max_age":${MAX_AGE}}`;
    const created = await natsRequest(nats.url, "$JS.API.STREAM.CREATE.BIG", config);
    expect(created).toContain(`"max_msgs":${MAX_MSGS},`);
    await publish(nats.url, [{ subject: "big.1", data: "one" }]);
    await use(await storeConnection(backend, { name: "local", url: nats.url }));
  },
});

const streamInfo = (nats) => natsRequest(nats.url, "$JS.API.STREAM.INFO.BIG", "");
const form = (page) => page.getByRole("form", { name: "Stream Form" });
const dialog = (page) => page.getByRole("dialog");
const row = (page, label) => page.getByTestId("info-row").filter({ hasText: label }).first();

async function openStream(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, "BIG").dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: "BIG" })).toBeVisible();
}

test("limits above 2^53 show every digit, and an edit of the description leaves them as they were", async ({ page, connection, nats }) => {
  await openStream(page, connection);
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Config & State", exact: true }).click();
  await expect(row(page, "Max Messages")).toContainText("9,007,199,254,740,993");
  await expect(row(page, "Max Message Age")).toContainText("365d1ns");

  await page.getByRole("button", { name: "Manage Stream" }).click();
  await page.getByRole("menuitem", { name: /Edit Stream/ }).click();
  await expect(form(page)).toBeVisible();
  await expect(page.locator("#field-max_msgs")).toHaveValue(MAX_MSGS);
  await expect(page.locator("#field-max_age")).toHaveValue("8760h1ns");
  await page.locator("#field-description").fill("changed");
  await form(page).getByRole("button", { name: "Update Stream" }).click();
  await expect(dialog(page).getByRole("button", { name: "Confirm Changes" })).toBeEnabled();
  await expect(dialog(page).getByTestId("stream-config-diff")).toContainText(`"max_msgs": ${MAX_MSGS}`);
  const update = page.waitForRequest((r) => r.method() === "PUT" && new URL(r.url()).pathname.endsWith("/streams/BIG"));
  await dialog(page).getByRole("button", { name: "Confirm Changes" }).click();
  expect((await update).postData()).toContain(`"max_msgs":${MAX_MSGS},`);
  await expect(page.getByText("Stream updated")).toBeVisible();

  const info = await streamInfo(nats);
  expect(info).toContain('"description":"changed"');
  expect(info).toContain(`"max_msgs":${MAX_MSGS},`);
  expect(info).toContain(`"max_age":${MAX_AGE},`);
});

test("a message opened by sequence keeps the digits typed, and entries that are no sequence are refused with a message", async ({ page, connection }) => {
  await openStream(page, connection);
  await page.getByRole("button", { name: "Open message by sequence/subject" }).click();
  const input = page.getByLabel("Messages to show");
  await expect(page.getByText("Enter one or more sequences: whole numbers from 1 to 18446744073709551615.")).toBeVisible();

  await input.fill("abc -1 99999999999999999999");
  const refused = page.getByRole("alert").filter({ hasText: "abc: Sequence must be a number" });
  await expect(refused).toContainText("-1: Sequence must be at least 1");
  await expect(refused).toContainText("99999999999999999999: Sequence must be at most 18446744073709551615");
  await expect(page.getByTestId("tab").filter({ hasText: "Messages -> BIG" })).toBeVisible();

  await input.fill("18446744073709551615 1");
  await expect(page.getByTestId("tab").filter({ hasText: "18446744073709551615,1 -> BIG" })).toBeVisible();
  await expect(page.getByRole("alert").filter({ hasText: /^18446744073709551615: / })).toBeVisible();
  await expect(page.getByTestId("message-result")).toHaveCount(1);
  await expect(refused).toHaveCount(0);
});

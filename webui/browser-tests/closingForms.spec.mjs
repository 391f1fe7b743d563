// Closing the tab of a stream or bucket form asks first, as its Cancel button
// does, against the real backend and nats-server.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const tab = (page, label) => page.getByTestId("tab").filter({ hasText: label });
const streamForm = (page) => page.getByRole("form", { name: "Stream Form" });
const kvForm = (page) => page.getByRole("form", { name: "KV Bucket Form" });
const dialog = (page) => page.getByRole("dialog");
const leaveQuestion = (page, title) => dialog(page).filter({ has: page.getByRole("heading", { name: title }) });

async function openCreateForm(page, search) {
  await page.keyboard.press("Control+Shift+C");
  await page.getByTestId("create-palette").getByRole("textbox").fill(search);
  await page.keyboard.press("Enter");
}

test("Ctrl+W on a stream form asks as Cancel does, and closes the tab only when told", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page, "Create Stream");
  await expect(streamForm(page)).toBeVisible();
  await page.locator("#field-name").fill("half_typed");

  await page.keyboard.press("Control+w");
  const question = leaveQuestion(page, "Cancel Stream Creation");
  await expect(question).toContainText("Are you sure you want to cancel the stream creation?");
  await question.getByRole("button", { name: "Continue Creating" }).click();
  await expect(page.locator("#field-name")).toHaveValue("half_typed");
  await expect(tab(page, "Create Stream")).toBeVisible();

  await page.locator("#field-name").press("Control+w");
  await question.getByRole("button", { name: "Cancel", exact: true }).click();
  await expect(tab(page, "Create Stream")).toHaveCount(0);
  await expect(streamForm(page)).toHaveCount(0);
});

test("a stream form whose create is on its way stays until the server has answered", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  // The create waits here until the test lets it go on.
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let held;
  const arrived = new Promise((resolve) => (held = resolve));
  await page.route(/\/streams\/from-config$/, async (route) => {
    held();
    await released;
    await route.continue();
  });
  await openApp(page, connection);
  await openCreateForm(page, "Create Stream");
  await page.locator("#field-name").fill("slow");
  await page.locator("#field-subjects").fill("slow.>");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");
  await streamForm(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"name": "slow"');
  await dialog(page).getByRole("button", { name: "Create Stream" }).click();
  await arrived;

  const question = leaveQuestion(page, "Cancel Stream Creation");
  const ask = async () => {
    if ((await question.count()) === 0) await page.keyboard.press("Control+w");
    await expect(question.getByRole("status")).toHaveText("The stream is being created: wait for the server's answer.");
    await expect(question.getByRole("button", { name: "Cancel", exact: true })).toBeDisabled();
  };
  await ask();
  await screenshotBothThemes(page, backend, "stream-form-close-while-creating", ask);
  await expect(tab(page, "Create Stream")).toBeVisible();

  const created = page.waitForResponse((r) => /\/streams\/from-config$/.test(r.url()));
  release();
  expect((await created).ok()).toBe(true);
  await expect(tab(page, /^slow$/)).toBeVisible();
  await expect(tab(page, "Create Stream")).toHaveCount(0);
  expect((await backend.request("GET", `/api/connections/${encodeURIComponent(connection.id)}/streams/slow`)).config.name).toBe("slow");
});

test("a bucket form asks before Ctrl+W closes it, also when closed from the background", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page, "kv");
  await expect(kvForm(page)).toBeVisible();
  await page.locator("#field-name").fill("half_typed");
  const question = leaveQuestion(page, "Cancel KV Bucket Creation");

  await page.locator("#field-name").press("Control+w");
  await expect(question).toContainText("Are you sure you want to cancel the KV bucket creation?");
  await question.getByRole("button", { name: "Continue Creating" }).click();
  await expect(page.locator("#field-name")).toHaveValue("half_typed");

  // Closed by its button while another tab shows: the form comes forward and asks.
  await explorerEntry(page, "Dashboard").dblclick();
  await expect(kvForm(page)).toHaveCount(0);
  await tab(page, "Create KV Bucket").hover();
  await page.getByRole("button", { name: "Close tab Create KV Bucket" }).click();
  await expect(question).toBeVisible();
  await expect(page.locator("#field-name")).toHaveValue("half_typed");
  await question.getByRole("button", { name: "Cancel", exact: true }).click();
  await expect(tab(page, "Create KV Bucket")).toHaveCount(0);
  await expect(tab(page, "Dashboard")).toBeVisible();
});

test("Close Other Tabs and Close All ask each form in turn, as Ctrl+W does, and close the rest", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page, "Create Stream");
  await page.locator("#field-name").fill("stream_typed");
  await openCreateForm(page, "kv");
  await expect(kvForm(page)).toBeVisible();
  await page.locator("#field-name").fill("bucket_typed");
  await explorerEntry(page, "Dashboard").dblclick();
  await expect(tab(page, "Dashboard")).toBeVisible();
  await expect(page.getByTestId("tab")).toHaveCount(3);

  // From the dashboard: the stream form comes forward and asks; staying keeps
  // every tab and what was typed, and the bucket form is not asked.
  await page.keyboard.press("Control+Shift+T");
  const streamQuestion = leaveQuestion(page, "Cancel Stream Creation");
  await expect(streamQuestion).toBeVisible();
  await expect(page.locator("#field-name")).toHaveValue("stream_typed");
  await streamQuestion.getByRole("button", { name: "Continue Creating" }).click();
  await expect(streamQuestion).toHaveCount(0);
  await expect(leaveQuestion(page, "Cancel KV Bucket Creation")).toHaveCount(0);
  await expect(page.getByTestId("tab")).toHaveCount(3);
  await expect(page.locator("#field-name")).toHaveValue("stream_typed");

  // Close All: the dashboard closes, then each form asks once it shows.
  await page.keyboard.press("Control+k");
  await page.keyboard.press("w");
  await expect(streamQuestion).toBeVisible();
  await expect(tab(page, "Dashboard")).toHaveCount(0);
  await streamQuestion.getByRole("button", { name: "Cancel", exact: true }).click();
  const bucketQuestion = leaveQuestion(page, "Cancel KV Bucket Creation");
  await expect(bucketQuestion).toBeVisible();
  await expect(page.locator("#field-name")).toHaveValue("bucket_typed");
  await bucketQuestion.getByRole("button", { name: "Cancel", exact: true }).click();
  await expect(page.getByTestId("tab")).toHaveCount(0);
});

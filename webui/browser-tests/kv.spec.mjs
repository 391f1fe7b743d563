// The key-value bucket pages against a real nats-server through the real backend.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { deleteWithCacheClearHeld, openApp, screenshot, screenshotBothThemes, storeTheme } from "./steps.mjs";

const kvPath = (connection, rest = "") => `/api/connections/${encodeURIComponent(connection.id)}/kv_buckets${rest}`;

async function createBucket(backend, connection, bucket, extra = {}) {
  await backend.request("POST", kvPath(connection), { bucket, history: 5, storage: "memory", ...extra });
}

const putKey = (backend, connection, bucket, key, value) => backend.request("POST", kvPath(connection, `/${bucket}/keys`), { key, value });

// Opens the bucket's tab from the explorer.
async function openBucket(page, connection, bucket) {
  await openApp(page, connection);
  await focusBucket(page, bucket);
}

// Opens or focuses the bucket's tab (a reload may come before the workspace is saved).
async function focusBucket(page, bucket) {
  await page.getByTestId("explorer-entry").filter({ has: page.getByText(bucket, { exact: true }) }).dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: bucket })).toBeVisible();
}

const view = (page, name) => page.getByRole("navigation", { name: "Views" }).getByRole("button", { name, exact: true });
// Switches the bucket tab's view; a click while the tab still settles is repeated.
async function openView(page, name) {
  await expect(async () => {
    await view(page, name).click();
    await expect(view(page, name)).toHaveAttribute("aria-current", "page", { timeout: 1000 });
  }).toPass();
}
const keyRow = (page, key) => page.getByTestId("kv-key-row").filter({ has: page.getByRole("button", { name: key, exact: true }) });
const selectKey = (page, key) => keyRow(page, key).getByRole("button", { name: key, exact: true }).click();
const watchButton = (page, name) => page.getByRole("form", { name: "Watch KV Bucket" }).getByRole("button", { name, exact: true });

async function typeValue(page, text) {
  const editor = page.getByTestId("kv-value-editor").locator(".monaco-editor").first();
  await editor.click();
  await page.keyboard.press("ControlOrMeta+a");
  await page.keyboard.type(text);
}

test("keys: create, view, update with a stale revision, history and delete", async ({ page, backend, nats }) => {
  test.setTimeout(90_000);
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "settings");
  await putKey(backend, connection, "settings", "app/theme", "dark");
  await openBucket(page, connection, "settings");

  // A key with a "/" is listed and shows its value.
  await expect(page.getByTestId("kv-key-count")).toHaveText("1 / 1 key");
  await selectKey(page, "app/theme");
  const keyView = page.getByTestId("kv-key-view");
  await expect(keyView.getByTestId("kv-key-value")).toContainText("dark");

  // Create a key through the form.
  await page.getByRole("button", { name: "+ Create Key" }).click();
  // A key the rule refuses says why and is not sent.
  await page.locator("#kv-key-name").fill("bad key");
  await expect(page.getByRole("dialog").getByText('A key holds letters, digits and "-", "/", "_", "=", "." and does not start or end with "."')).toBeVisible();
  await expect(page.getByRole("dialog").getByRole("button", { name: "Create Key" })).toBeDisabled();
  await page.locator("#kv-key-name").fill("greeting");
  await typeValue(page, "hello");
  await page.getByRole("dialog").getByRole("button", { name: "Create Key" }).click();
  await expect(page.getByText("Key created")).toBeVisible();
  await expect(page.getByTestId("kv-key-count")).toHaveText("2 / 2 keys");
  // The key's first revision: read while it is the only one (a read without a
  // revision, or with revision 0, gives the latest).
  const firstRevision = (await backend.request("GET", kvPath(connection, "/settings/keys/greeting"))).revision;

  // Update: a change made elsewhere after the form loaded makes the save fail.
  await selectKey(page, "greeting");
  await expect(keyView.getByTestId("kv-key-value")).toContainText("hello");
  await keyView.getByRole("button", { name: "Key Actions" }).click();
  await page.getByRole("menuitem", { name: "Edit" }).click();
  await expect(page.getByText(/Make sure that revision \d+ is the latest/)).toBeVisible();
  await putKey(backend, connection, "settings", "elsewhere", "x");
  await backend.request("PUT", kvPath(connection, "/settings/keys/greeting"), { key: "greeting", value: "concurrent", ensure_revision: false, revision: 0 });
  const latest = (await backend.request("GET", kvPath(connection, "/settings/keys/greeting"))).revision;
  await typeValue(page, "hello again");
  await page.getByRole("dialog").getByRole("button", { name: "Create New Revision" }).click();
  await expect(page.getByRole("dialog").getByRole("alert")).toHaveText(`The key changed since you loaded it: reload to see revision ${latest}`);
  // Without the check the new revision is written.
  await page.getByLabel(/Make sure that revision/).uncheck();
  await page.getByRole("dialog").getByRole("button", { name: "Create New Revision" }).click();
  await expect(page.getByText("Key updated")).toBeVisible();
  await expect(keyView.getByTestId("kv-key-value")).toContainText("hello again");

  // History: the first revision of the key still shows its first value, and an
  // empty revision the latest one.
  const first = await backend.request("GET", kvPath(connection, `/settings/keys/greeting?revision=${firstRevision}`));
  expect(first).toMatchObject({ revision: firstRevision, value: "hello" });
  const newest = await backend.request("GET", kvPath(connection, "/settings/keys/greeting"));
  expect(newest).toMatchObject({ value: "hello again" });
  expect(newest.revision).toBeGreaterThan(firstRevision);
  await keyView.getByLabel("Show revision").fill(String(firstRevision));
  await expect(keyView.getByTestId("kv-key-meta")).toContainText(`Revision: ${firstRevision}`);
  await expect(keyView.getByTestId("kv-key-value")).toContainText("hello");
  await keyView.getByLabel("Show revision").fill("");
  await expect(keyView.getByTestId("kv-key-meta")).toContainText(`Revision: ${newest.revision}`);
  await expect(keyView.getByTestId("kv-key-value")).toContainText("hello again");

  await screenshotBothThemes(page, backend, "kv-content", async () => {
    await focusBucket(page, "settings");
    await selectKey(page, "greeting");
    await expect(page.getByTestId("kv-key-count")).toHaveText("3 / 3 keys");
  });

  // Delete two checked keys at once.
  for (const key of ["greeting", "elsewhere"]) {
    await keyRow(page, key).hover();
    await keyRow(page, key).getByRole("checkbox").check();
  }
  await page.getByRole("button", { name: "Checked Keys" }).click();
  await page.getByRole("menuitem", { name: "Delete selected keys" }).click();
  await expect(page.getByText("2 keys will get deleted. This action is irreversible.")).toBeVisible();
  await page.getByRole("dialog").getByRole("button", { name: "Delete Keys" }).click();
  await expect(page.getByText("Finished deleting 2 keys")).toBeVisible();
  await expect(page.getByTestId("kv-key-count")).toHaveText("1 / 1 key");
});

for (const theme of ["dark", "light"]) {
test(`watch: changes arrive live and open in their own tab (${theme} theme)`, async ({ page, backend, nats }) => {
  await storeTheme(backend, theme);
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "events");
  await openBucket(page, connection, "events");
  await openView(page, "Watch");
  // A buffer the watch refuses says why next to the field.
  await page.locator("#kv-watch-buffer").fill("5");
  await expect(watchButton(page, "Watch")).toBeDisabled();
  await expect(page.getByText("The buffer size must be a whole number from 10 to 1000")).toBeVisible();
  await screenshot(page, `kv-watch-buffer-refused-${theme}.png`);
  await page.locator("#kv-watch-buffer").fill("100");
  await expect(page.getByText("The buffer size must be a whole number from 10 to 1000")).toHaveCount(0);
  await watchButton(page, "Watch").click();
  await expect(page.getByText("No changes yet")).toBeVisible();

  await putKey(backend, connection, "events", "orders.1", '{"id":1}');
  await backend.request("PUT", kvPath(connection, "/events/keys/orders.1/delete"));
  const table = page.getByTestId("table-kv_watch");
  await expect(table.getByText("DELETE")).toBeVisible();
  await expect(table.getByText("PUT")).toBeVisible();
  // The value's size in the one byte notation.
  await expect(table.getByRole("row").filter({ hasText: "PUT" })).toContainText("8 B");
  await screenshot(page, `kv-watch-${theme}.png`);

  await table.getByText("PUT").click();
  await expect(page.getByTestId("tab").filter({ hasText: "orders.1 (1) -> events" })).toBeVisible();
  await expect(page.getByTestId("kv-change-value")).toContainText('"id"');
  await screenshot(page, `kv-watch-change-${theme}.png`);
});
}

test("watch: while its server is down the watch says it stopped, and changes come again once the server is back", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  // On disk, so that the bucket outlasts the server's restart.
  await createBucket(backend, connection, "orders", { storage: "file" });
  await openBucket(page, connection, "orders");
  await openView(page, "Watch");
  await watchButton(page, "Watch").click();
  await expect(page.getByText("No changes yet")).toBeVisible();
  const notice = page.getByTestId("kv-watch-stopped");
  await expect(notice).toHaveCount(0);

  await nats.down();
  await expect(notice).toHaveText("Watch stopped: not connected: the connection to the NATS server is down. It resumes once the connection is back.");
  await expect(watchButton(page, "Stop")).toBeEnabled();

  await nats.up();
  await expect(notice).toHaveCount(0);
  // JetStream may need a moment after the restart before it takes the put.
  await expect(async () => {
    await backend.request("PUT", kvPath(connection, "/orders/keys/after"), { value: "1" });
  }).toPass();
  await expect(page.getByTestId("table-kv_watch").getByText("after")).toBeVisible();
});

test("watch: stopping before the socket's first message ends the backend's watch (socket held silent by the test)", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "quiet");
  // The page's socket opens but never hears from the backend.
  await page.routeWebSocket(/\/watch\/.*\/updates/, () => {});
  await openBucket(page, connection, "quiet");
  await openView(page, "Watch");
  const started = page.waitForResponse((r) => r.url().includes("/watch/") && r.url().includes("/start"));
  await watchButton(page, "Watch").click();
  const { activityId } = await (await started).json();
  const stopped = page.waitForResponse((r) => r.url().includes(`/watch/${activityId}/stop`));
  await watchButton(page, "Stop").click();
  expect((await stopped).status()).toBe(204);
  await expect(watchButton(page, "Watch")).toBeEnabled();
  // The backend no longer knows the watch.
  await expect(backend.request("PUT", kvPath(connection, `/quiet/watch/${activityId}/stop`))).rejects.toThrow(/404/);
});

test("configuration of a bucket", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "limits", { max_bucket_size: "1GiB", description: "sized" });
  await openBucket(page, connection, "limits");
  await screenshotBothThemes(page, backend, "kv-config", async () => {
    await focusBucket(page, "limits");
    await openView(page, "Config");
    await expect(page.getByText("KV_limits")).toBeVisible();
    await expect(page.getByText("sized")).toBeVisible();
    await expect(page.getByTestId("info-row").filter({ hasText: "Maximum Bucket Size" })).toContainText("1.07 GB");
  });
});

test("the keys panel resizes within 5 to 50 % of the width and hides with its toggle", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "panel");
  await putKey(backend, connection, "panel", "k", "v");
  await openBucket(page, connection, "panel");
  const panel = page.getByRole("complementary", { name: "Keys" });
  const share = () => panel.evaluate((el) => Math.round((el.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width) * 100));
  await expect.poll(share).toBe(25);

  const handle = page.getByRole("button", { name: "Resize Keys Panel" });
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(1270, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await expect.poll(share).toBe(50);

  await page.getByRole("button", { name: "Hide Keys Panel" }).click();
  await expect(panel).toHaveCount(0);
  await page.getByRole("button", { name: "Show Keys Panel" }).click();
  await expect(panel).toBeVisible();
  await expect.poll(share).toBe(50);
});

test("relations of a mirror bucket show both buckets, and a bucket node opens its bucket", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "catalog");
  await createBucket(backend, connection, "catalog_copy", { mirror_name: "catalog" });
  await openBucket(page, connection, "catalog_copy");
  const nodes = page.getByTestId("relation-node");
  await screenshotBothThemes(page, backend, "kv-relations", async () => {
    await focusBucket(page, "catalog_copy");
    await openView(page, "Relations");
    await expect(nodes).toHaveCount(2);
  });
  const source = nodes.filter({ hasText: /^catalog(?!_copy)/ });
  await expect(source).toHaveCount(1);
  await expect(nodes.filter({ hasText: /^catalog_copy/ })).toHaveCount(1);
  await expect(page.getByTestId("relation-edge-label").filter({ hasText: "Mirror" })).toHaveCount(1);

  // The depth can be changed; the request asks for it.
  const deeper = page.waitForRequest((r) => r.url().includes("/streams/KV_catalog_copy/relations") && r.url().includes("maxDepth=1"));
  await page.getByTestId("relations-graph").getByRole("combobox").selectOption("1");
  await deeper;

  await source.click();
  await expect(page.getByTestId("tab").filter({ hasText: /^catalog$/ })).toBeVisible();
});

test("compact and delete a bucket from its menu", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await createBucket(backend, connection, "scratch");
  await putKey(backend, connection, "scratch", "gone", "1");
  await backend.request("PUT", kvPath(connection, "/scratch/keys/gone/delete"));
  await openBucket(page, connection, "scratch");

  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: "Compact Bucket (Purge Deletes)" }).click();
  await expect(page.getByText("The compaction reclaims space used by deleted keys.")).toBeVisible();
  await page.getByRole("dialog").getByRole("button", { name: "Compact KV Bucket" }).click();
  await expect(page.getByText("Bucket compaction successful")).toBeVisible();

  // The delete: the dialog and the tab close as soon as it is answered, without
  // waiting for the backend's cache clear that follows, and nothing asks for
  // the bucket again.
  const askedAgain = await deleteWithCacheClearHeld(page, {
    manage: "Manage KV Bucket",
    menuItem: "Delete Bucket",
    confirm: "Delete KV Bucket",
    deletedPath: "/kv_buckets/scratch",
    toast: "KV Bucket deleted",
    tab: "scratch",
    watched: /\/(kv_buckets|streams)\/(KV_)?scratch\b/,
  });
  await expect(page.getByTestId("explorer-entry").filter({ has: page.getByText("scratch", { exact: true }) })).toHaveCount(0);
  await expect(backend.request("GET", kvPath(connection, "/scratch"))).rejects.toThrow();
  expect(askedAgain).toEqual([]);
});

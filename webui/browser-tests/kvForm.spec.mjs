// The key-value bucket form against a real nats-server through the real backend.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { explorerEntry, openApp, screenshot, storeTheme } from "./steps.mjs";

const kvPath = (connection, rest = "") => `/api/connections/${encodeURIComponent(connection.id)}/kv_buckets${rest}`;
const form = (page) => page.getByRole("form", { name: "KV Bucket Form" });

async function openCreateForm(page) {
  await page.keyboard.press("Control+Shift+C");
  const create = page.getByTestId("create-palette");
  await create.getByRole("textbox").fill("kv");
  await page.keyboard.press("Enter");
  await expect(form(page)).toBeVisible();
}

for (const theme of ["dark", "light"]) {
  test(`create a bucket of 1GiB through the preview (${theme} theme)`, async ({ page, backend, nats }) => {
    await storeTheme(backend, theme);
    const connection = await storeConnection(backend, { name: "kv", url: nats.url });
    await openApp(page, connection);
    await openCreateForm(page);
    await page.locator("#kv-name").fill(`sized_${theme}`);
    await page.locator("#kv-history").fill("5");
    await page.locator("#kv-storage").selectOption("memory");
    await page.locator("#kv-max-bucket-size").fill("1GiB");
    await screenshot(page, `kv-form-create-${theme}.png`);
    await form(page).getByRole("button", { name: "Create KV Bucket" }).click();

    const dialog = page.getByRole("dialog");
    await expect(dialog.getByText("Confirm KV Bucket Creation")).toBeVisible();
    await expect(dialog.getByTestId("kv-preview")).toContainText('"max_bytes": 1073741824');
    await screenshot(page, `kv-form-preview-${theme}.png`);
    await dialog.getByRole("button", { name: "Create KV Bucket" }).click();
    await expect(page.getByText("KV Bucket created")).toBeVisible();
    await expect(page.getByTestId("tab").filter({ hasText: `sized_${theme}` })).toBeVisible();

    const bucket = await backend.request("GET", kvPath(connection, `/sized_${theme}`));
    expect(bucket.config.max_bytes).toBe(1073741824);
    expect(bucket.config.max_msgs_per_subject).toBe(5);
  });
}

test("edit with the dry run, and a mirror that keeps its domain when edited", async ({ page, backend, nats }) => {
  test.setTimeout(90_000);
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await backend.request("POST", kvPath(connection), { bucket: "orders", history: 2, storage: "memory" });
  // A mirror whose source is named through a domain (its stream points at "$JS.hub.API").
  await backend.request("POST", kvPath(connection), { bucket: "remote", storage: "memory", mirror_name: "elsewhere", mirror_domain: "hub" });
  await openApp(page, connection);

  // Edit: the dry run compares and the change is applied.
  await explorerEntry(page, "orders").dblclick();
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
  await expect(form(page)).toBeVisible();
  await page.locator("#kv-history").fill("7");
  await form(page).getByRole("button", { name: "Update KV Bucket" }).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByText("Confirm KV Bucket Configuration Changes")).toBeVisible();
  await expect(dialog.getByTestId("kv-dry-run")).toContainText("max_msgs_per_subject");
  await screenshot(page, "kv-form-dry-run.png");
  await dialog.getByRole("button", { name: "Confirm Changes" }).click();
  await expect(page.getByText("KV Bucket updated")).toBeVisible();
  expect((await backend.request("GET", kvPath(connection, "/orders"))).config.max_msgs_per_subject).toBe(7);

  // Mirror orders from its tab.
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: "Create Mirror" }).click();
  await expect(page.locator("#kv-name")).toHaveValue("orders_mirror");
  await expect(page.locator("#kv-mirror-name")).toHaveValue("orders");
  await form(page).getByRole("button", { name: "Create Mirror" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Create KV Bucket" }).click();
  await expect(page.getByText("KV Bucket created")).toBeVisible();
  const mirror = await backend.request("GET", kvPath(connection, "/orders_mirror"));
  expect(mirror.config.mirror.name).toBe("KV_orders");

  // Editing the domain mirror sends its domain back unchanged.
  await explorerEntry(page, "remote").dblclick();
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
  await page.locator("#kv-description").fill("still remote");
  const dryRun = page.waitForRequest((r) => r.url().includes("/remote/dry-run"));
  await form(page).getByRole("button", { name: "Update KV Bucket" }).click();
  expect((await dryRun).postDataJSON().updated_config).toMatchObject({ mirror_name: "elsewhere", mirror_domain: "hub" });
  await page.getByRole("dialog").getByRole("button", { name: "Confirm Changes" }).click();
  await expect(page.getByText("KV Bucket updated")).toBeVisible();
  const remote = await backend.request("GET", kvPath(connection, "/remote"));
  expect(remote.config.description).toBe("still remote");
  expect(remote.config.mirror.external.api).toBe("$JS.hub.API");
});

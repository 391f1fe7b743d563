// The key-value bucket form against a real nats-server through the real backend.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { explorerEntry, openApp, screenshot, screenshotBothThemes, storeTheme } from "./steps.mjs";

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
    await page.locator("#field-name").fill(`sized_${theme}`);
    await page.locator("#field-history").fill("5");
    await form(page).getByRole("radio", { name: "Memory" }).check();
    await page.locator("#field-maxBucketSize").fill("1GiB");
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
  await page.locator("#field-history").fill("7");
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
  await expect(page.locator("#field-name")).toHaveValue("orders_mirror");
  await expect(page.locator("#field-mirror-name")).toHaveValue("orders");
  await form(page).getByRole("button", { name: "Create Mirror" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Create KV Bucket" }).click();
  await expect(page.getByText("KV Bucket created")).toBeVisible();
  const mirror = await backend.request("GET", kvPath(connection, "/orders_mirror"));
  expect(mirror.config.mirror.name).toBe("KV_orders");

  // Editing the domain mirror sends its domain back unchanged.
  await explorerEntry(page, "remote").dblclick();
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
  await page.locator("#field-description").fill("still remote");
  const dryRun = page.waitForRequest((r) => r.url().includes("/remote/dry-run"));
  await form(page).getByRole("button", { name: "Update KV Bucket" }).click();
  expect((await dryRun).postDataJSON().updated_config).toMatchObject({ mirror_name: "elsewhere", mirror_domain: "hub" });
  // The first edit's toast may still be showing: the update's own answer tells when it is done.
  const updated = page.waitForResponse((r) => r.request().method() === "PUT" && r.url().endsWith("/kv_buckets/remote"));
  await page.getByRole("dialog").getByRole("button", { name: "Confirm Changes" }).click();
  expect((await updated).ok()).toBe(true);
  await expect(page.getByText("KV Bucket updated").last()).toBeVisible();
  const remote = await backend.request("GET", kvPath(connection, "/remote"));
  expect(remote.config.description).toBe("still remote");
  expect(remote.config.mirror.external.api).toBe("$JS.hub.API");
});

test("create a bucket with a source, metadata and republishing (metadata checked in the request: this nats-server drops it)", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await backend.request("POST", kvPath(connection), { bucket: "orders", storage: "memory" });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("combined");
  await form(page).getByRole("radio", { name: "Memory" }).check();

  // The source row suggests the existing buckets.
  await form(page).getByRole("button", { name: "Add Source" }).click();
  await expect(page.locator("#field-sources-0")).toBeFocused();
  await page.locator("#field-sources-0").fill("ord");
  await page.getByRole("option", { name: "orders" }).click();
  await expect(page.locator("#field-sources-0")).toHaveValue("orders");

  await form(page).getByRole("button", { name: "Add Metadata" }).click();
  await page.getByLabel("Metadata key 1").fill("team");
  await page.getByLabel("Metadata value 1").fill("billing");
  await form(page).getByRole("switch", { name: "Enable Republish" }).click();
  await page.locator("#field-republish-source").fill("$KV.combined.>");
  await page.locator("#field-republish-destination").fill("copy.combined.>");
  await screenshotBothThemes(page, backend, "kv-form-sources", async () => {
    await expect(page.locator("#field-sources-0")).toHaveValue("orders");
    await form(page).getByRole("region", { name: "Basic Configuration" }).scrollIntoViewIfNeeded();
  });

  const created = page.waitForRequest((r) => r.method() === "POST" && /\/kv_buckets$/.test(new URL(r.url()).pathname));
  await form(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Create KV Bucket" }).click();
  expect((await created).postDataJSON()).toMatchObject({
    bucket: "combined",
    sources: ["orders"],
    metadata: { team: "billing" },
    republish_source: "$KV.combined.>",
    republish_destination: "copy.combined.>",
  });
  await expect(page.getByText("KV Bucket created")).toBeVisible();

  const bucket = await backend.request("GET", kvPath(connection, "/combined"));
  expect(bucket.config.sources.map((s) => s.name)).toEqual(["KV_orders"]);
  expect(bucket.config.republish).toMatchObject({ src: "$KV.combined.>", dest: "copy.combined.>" });
});

test("a missing republish destination and a mirror with sources are refused before anything is sent", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("refused");
  await form(page).getByRole("button", { name: "Add Source" }).click();
  await page.locator("#field-sources-0").fill("a");
  await form(page).getByRole("switch", { name: "Mirror Bucket" }).click();
  await page.locator("#field-mirror-name").fill("b");
  await form(page).getByRole("switch", { name: "Enable Republish" }).click();
  await page.locator("#field-republish-source").fill("x.>");
  let sent = false;
  page.on("request", (r) => {
    if (/preview-config|\/kv_buckets$/.test(r.url()) && r.method() === "POST") sent = true;
  });
  await form(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await expect(form(page).getByText("Cannot use both mirror and sources at the same time")).toBeVisible();
  await expect(form(page).getByText("Both source and destination are required when republish is enabled")).toBeVisible();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  expect(sent).toBe(false);
});

test("Create another keeps every value but name and description", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);
  await form(page).getByRole("switch", { name: "Create another" }).click();
  for (const [name, description] of [["first", "one"], ["second", "two"]]) {
    await page.locator("#field-name").fill(name);
    await page.locator("#field-description").fill(description);
    if (name === "first") {
      await page.locator("#field-history").fill("4");
      await form(page).getByRole("radio", { name: "Memory" }).check();
      await page.locator("#field-ttl").fill("1h");
    }
    await form(page).getByRole("button", { name: "Create KV Bucket" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Create KV Bucket" }).click();
    await expect(page.locator("#field-name")).toHaveValue("");
    await expect(page.locator("#field-description")).toHaveValue("");
    await expect(page.locator("#field-history")).toHaveValue("4");
    await expect(page.locator("#field-ttl")).toHaveValue("1h");
    await expect(form(page).getByRole("radio", { name: "Memory" })).toBeChecked();
    // The toast lies over the submit button until it goes.
    await expect(page.getByText("KV Bucket created")).toHaveCount(0);
  }
  for (const name of ["first", "second"]) {
    const bucket = await backend.request("GET", kvPath(connection, `/${name}`));
    expect(bucket.config).toMatchObject({ max_msgs_per_subject: 4, storage: "memory", max_age: 3_600_000_000_000 });
  }
});

test("Save Config writes the previewed configuration to the file chosen in the shell's dialog", async ({ page, backend, nats, shell }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("saved");
  const dialog = page.getByRole("dialog");
  await screenshotBothThemes(page, backend, "kv-form-show-config", async () => {
    await form(page).getByRole("button", { name: "Show Config" }).click();
    await expect(dialog.getByTestId("kv-preview")).toContainText('"allow_direct": true');
  });
  await expect(dialog.getByText("KV Bucket Configuration Preview")).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Create KV Bucket" })).toHaveCount(0);

  await shell.setAnswer(page, "dialog_save", "/chosen/saved.json");
  await page.getByRole("dialog").getByRole("button", { name: "Save Config" }).click();
  const save = await shell.calls.first("dialog_save");
  expect(save.args).toMatchObject({ title: "Save KV Bucket Config Preview", default_path: "saved-config.json", filters: [{ name: "JSON", extensions: ["json"] }] });
  const write = await shell.calls.first("write_text_file");
  expect(write.args.path).toBe("/chosen/saved.json");
  expect(JSON.parse(write.args.contents)).toMatchObject({ name: "KV_saved", subjects: ["$KV.saved.>"] });
  await expect(page.getByText("KV bucket configuration saved successfully")).toBeVisible();
});

test("Show Config Diff compares without applying, and Cancel asks before closing the form", async ({ page, backend, nats }) => {
  test.setTimeout(90_000);
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await backend.request("POST", kvPath(connection), { bucket: "diffed", history: 2, storage: "memory" });
  await openApp(page, connection);
  await explorerEntry(page, "diffed").dblclick();
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
  await page.locator("#field-history").fill("9");
  await page.locator("#field-description").click();

  const dialog = page.getByRole("dialog");
  await screenshotBothThemes(page, backend, "kv-form-config-diff", async () => {
    await form(page).getByRole("button", { name: "Show Config Diff" }).click();
    await expect(dialog.getByText("KV Bucket Configuration Diff")).toBeVisible();
    await expect(dialog.getByTestId("kv-dry-run")).toContainText("max_msgs_per_subject");
  });
  await expect(dialog).toContainText('Comparing current configuration with your changes for bucket "diffed".');
  await expect(dialog.getByRole("button", { name: "Confirm Changes" })).toHaveCount(0);
  await dialog.getByRole("button", { name: "Close" }).first().click();
  expect((await backend.request("GET", kvPath(connection, "/diffed"))).config.max_msgs_per_subject).toBe(2);

  await screenshotBothThemes(page, backend, "kv-form-cancel", async () => {
    await form(page).getByRole("button", { name: "Cancel" }).click();
    await expect(dialog.getByText("Are you sure you want to cancel the KV bucket creation?")).toBeVisible();
  });
  await dialog.getByRole("button", { name: "Continue Creating" }).click();
  await expect(form(page)).toBeVisible();
  await form(page).getByRole("button", { name: "Cancel" }).click();
  await dialog.getByRole("button", { name: "Cancel", exact: true }).click();
  await expect(form(page)).toHaveCount(0);
  await expect(page.getByTestId("tab").filter({ hasText: "Edit -> diffed" })).toHaveCount(0);
});

test("the create form keeps its values and the focused field while another tab is shown", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);
  await expect(page.locator("#field-name")).toBeFocused();
  await page.locator("#field-name").fill("half_done");
  await page.locator("#field-history").fill("3");
  await page.locator("#field-description").fill("typed before leaving");

  await explorerEntry(page, "Dashboard").dblclick();
  await expect(form(page)).toHaveCount(0);
  await page.getByTestId("tab").filter({ hasText: "Create KV Bucket" }).click();
  await expect(page.locator("#field-name")).toHaveValue("half_done");
  await expect(page.locator("#field-history")).toHaveValue("3");
  await expect(page.locator("#field-description")).toHaveValue("typed before leaving");
  await expect(page.locator("#field-description")).toBeFocused();
});

test("a create the backend refuses shows its error above the form and keeps the form", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await backend.request("POST", kvPath(connection), { bucket: "taken", history: 2, storage: "memory" });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("taken");
  await page.locator("#field-history").fill("7");
  await form(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Create KV Bucket" }).click();
  const alert = form(page).getByRole("alert").filter({ hasText: /^Error: / });
  await expect(alert).toBeVisible();
  await expect(alert).not.toHaveText("Error: An error occurred");
  await expect(page.locator("#field-name")).toHaveValue("taken");
  expect((await backend.request("GET", kvPath(connection, "/taken"))).config.max_msgs_per_subject).toBe(2);
});

test("Duplicate starts from the bucket's values with an empty name", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await backend.request("POST", kvPath(connection), { bucket: "original", history: 6, storage: "memory", ttl: "2h" });
  await openApp(page, connection);
  await explorerEntry(page, "original").dblclick();
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: /Duplicate Bucket/ }).click();
  await expect(page.locator("#field-name")).toHaveValue("");
  await expect(page.locator("#field-name")).toBeFocused();
  await expect(page.locator("#field-history")).toHaveValue("6");
  await expect(page.locator("#field-ttl")).toHaveValue("2h");
  await page.locator("#field-name").fill("copy_of_original");
  await form(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Create KV Bucket" }).click();
  await expect(page.getByTestId("tab").filter({ hasText: "copy_of_original" })).toBeVisible();
  const copy = await backend.request("GET", kvPath(connection, "/copy_of_original"));
  expect(copy.config).toMatchObject({ max_msgs_per_subject: 6, storage: "memory", max_age: 7_200_000_000_000 });
});

test("a size the form cannot read says why and is not sent; a stored size shows exactly and goes back unchanged", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  await backend.request("POST", kvPath(connection), { bucket: "sized", storage: "memory", max_bucket_size: "1500000000", max_value_size: "1000000" });
  const sent = [];
  page.on("request", (r) => r.method() !== "GET" && new URL(r.url()).pathname.includes("/kv_buckets") && sent.push(r.url()));
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("refused");
  const valueSize = page.locator("#field-maxValueSize");
  await valueSize.fill("abc");
  await valueSize.blur();
  await expect(valueSize).toHaveValue("abc");
  await expect(form(page).getByText('Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"')).toBeVisible();
  await form(page).getByRole("button", { name: "Show Config" }).click();
  await form(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  expect(sent).toEqual([]);
  await screenshotBothThemes(page, backend, "kv-form-refused-size", async () => {
    await valueSize.scrollIntoViewIfNeeded();
    await expect(form(page).getByText('Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"')).toBeVisible();
  });

  // Editing: 1,500,000,000 bytes read 1.5GB (not 1.4GiB, which is 1,503,238,554
  // bytes) and 1,000,000 bytes 1MB; a form left untouched changes neither.
  await explorerEntry(page, "sized").dblclick();
  await page.getByRole("button", { name: "Manage KV Bucket" }).click();
  await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
  await expect(page.locator("#field-maxBucketSize")).toHaveValue("1.5GB");
  await expect(page.locator("#field-maxValueSize")).toHaveValue("1MB");
  // "abc" over a stored value stays, says why and blocks the update.
  await page.locator("#field-maxValueSize").fill("abc");
  await form(page).getByRole("button", { name: "Update KV Bucket" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(form(page).getByText('Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"')).toBeVisible();
  await page.locator("#field-maxValueSize").fill("1MB");
  const dryRun = page.waitForRequest((r) => r.url().endsWith("/kv_buckets/sized/dry-run"));
  await form(page).getByRole("button", { name: "Update KV Bucket" }).click();
  expect((await dryRun).postDataJSON().updated_config).toMatchObject({ max_bucket_size: "1500000000", max_value_size: "1000000" });
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByTestId("kv-dry-run")).toContainText('"max_bytes": 1500000000');
});

// The stream form against a real nats-server through the real backend: create,
// edit with the dry run, duplicate, mirror, and the configuration previews.
import { clusterConnectionBody, startCluster } from "./cluster.mjs";
import { expect, storeConnection, test } from "./fixtures.mjs";
import { explorerEntry, openApp, screenshot, screenshotBothThemes } from "./steps.mjs";

const streamsPath = (connection, rest = "") => `/api/connections/${encodeURIComponent(connection.id)}/streams${rest}`;
const form = (page) => page.getByRole("form", { name: "Stream Form" });
const dialog = (page) => page.getByRole("dialog");

async function openCreateForm(page) {
  await page.keyboard.press("Control+Shift+C");
  const create = page.getByTestId("create-palette");
  await create.getByRole("textbox").fill("Create Stream");
  await page.keyboard.press("Enter");
  await expect(form(page)).toBeVisible();
}

async function manage(page, item) {
  await page.getByRole("button", { name: "Manage Stream" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

const limit = (page, label) => page.getByRole("switch", { name: label, exact: true });

// Opens the dialog `open` leads to unless it is already showing, and waits
// until its editor shows `text` (and, for a diff, marks what changed).
const ensureDialog = (page, title, open, { testId, text, diff } = {}) => async () => {
  if (!(await page.getByRole("heading", { name: title }).isVisible())) await open();
  await expect(page.getByRole("heading", { name: title })).toBeVisible();
  if (testId) await expect(dialog(page).getByTestId(testId)).toContainText(text);
  if (diff) await expect(dialog(page).locator(".monaco-diff-editor .char-insert").first()).toBeVisible();
};

// Confirms a create and waits for its answer: an earlier create's toast may
// still be showing, so the toast alone does not say this one is done.
async function confirmCreation(page, button) {
  const created = page.waitForResponse((r) => r.request().method() === "POST" && /\/streams(\/from-config)?$/.test(new URL(r.url()).pathname));
  await dialog(page).getByRole("button", { name: button }).click();
  expect((await created).ok()).toBe(true);
  await expect(page.getByText("Stream created").last()).toBeVisible();
}

test("create a stream with split subjects and limits, then edit, duplicate and mirror it", async ({ page, backend, nats }) => {
  test.setTimeout(120_000);
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);

  // Refused: no name, and a limit whose number cannot be read.
  await limit(page, "Max Messages Limit").click();
  await expect(page.locator("#field-max_msgs")).toBeFocused();
  await page.locator("#field-max_msgs").fill("12abc");
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(form(page).getByText("Stream name is required")).toBeVisible();
  await expect(form(page).getByText("Must be a whole number")).toBeVisible();
  await expect(form(page).getByText("At least one subject is required")).toBeVisible();
  await expect(page.locator("#field-max_msgs")).toHaveValue("12abc");

  await page.locator("#field-name").fill("orders");
  await page.locator("#field-description").fill("Orders of the shop");
  // Tabbing into a field selects its text, which typing replaces.
  await page.locator("label[for=field-description]").locator("..").getByRole("button", { name: "Help" }).focus();
  await page.keyboard.press("Tab");
  await expect(page.locator("#field-description")).toBeFocused();
  expect(await page.locator("#field-description").evaluate((el) => [el.selectionStart, el.selectionEnd])).toEqual([0, "Orders of the shop".length]);
  await page.keyboard.type("Orders of the shop");
  await page.locator("#field-subjects").fill("a.1, a.2");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");
  await page.getByLabel("Memory").check();
  await page.locator("#field-max_msgs").fill("1000");
  await limit(page, "Max Bytes Limit").click();
  await page.locator("#field-max_bytes").fill("1MiB");
  await limit(page, "Max Message Age").click();
  await page.locator("#field-max_age").fill("1h");
  await expect(form(page).getByText("Must be a whole number")).toHaveCount(0);
  await screenshotBothThemes(page, backend, "stream-form-create", async () => {
    await page.locator("#field-name").scrollIntoViewIfNeeded();
    await expect(page.locator("#field-name")).toHaveValue("orders");
  });

  const confirmCreate = ensureDialog(page, "Confirm Stream Creation", () => form(page).getByRole("button", { name: "Create Stream" }).click(), {
    testId: "stream-config-preview",
    text: '"max_msgs": 1000',
  });
  await confirmCreate();
  await expect(dialog(page).getByText("Please review the configuration that will be created.")).toBeVisible();
  // The preview takes the room the dialog has: well over a dozen lines.
  expect((await dialog(page).getByTestId("stream-config-preview").boundingBox()).height).toBeGreaterThan(480);
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"max_msgs": 1000');
  await screenshotBothThemes(page, backend, "stream-form-create-preview", confirmCreate);
  await dialog(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(page.getByText("Stream created")).toBeVisible();
  await expect(page.getByTestId("tab").filter({ hasText: /^orders$/ })).toBeVisible();

  const created = (await backend.request("GET", streamsPath(connection, "/orders/raw-config")));
  expect(created).toMatchObject({
    name: "orders",
    description: "Orders of the shop",
    subjects: ["a.1", "a.2"],
    max_msgs: 1000,
    max_bytes: 1048576,
    max_age: 3_600_000_000_000,
    storage: "memory",
    num_replicas: 1,
  });

  // Edit: the dry run compares the server's configuration with the change.
  await manage(page, /Edit Stream/);
  await expect(form(page)).toBeVisible();
  await expect(page.locator("#field-name")).toBeDisabled();
  await expect(page.locator("#field-name")).toHaveValue("orders");
  // A click puts the caret at the end: select the text, then type over it.
  await page.locator("#field-description").click();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("Orders, edited");
  await form(page).getByRole("button", { name: "Show Config Diff" }).click();
  await expect(page.getByRole("heading", { name: "Stream Configuration Diff" })).toBeVisible();
  await expect(dialog(page)).toContainText('Comparing current configuration with your changes for stream "orders".');
  await expect(dialog(page).getByTestId("stream-config-diff")).toContainText("Orders, edited");
  await expect(dialog(page).getByRole("button", { name: "Confirm Changes" })).toHaveCount(0);
  await dialog(page).getByRole("button", { name: "Close" }).first().click();
  const confirmUpdate = ensureDialog(page, "Confirm Stream Configuration Changes", () => form(page).getByRole("button", { name: "Update Stream" }).click(), {
    testId: "stream-config-diff",
    text: "Orders, edited",
    diff: true,
  });
  await confirmUpdate();
  await expect(dialog(page)).toContainText('Review the changes to the stream "orders" before applying them.');
  await expect(dialog(page).getByText("Stream Configuration (Original → New)")).toBeVisible();
  await expect(dialog(page).getByRole("button", { name: "Confirm Changes" })).toBeEnabled();
  await expect(dialog(page).getByTestId("stream-config-diff")).toContainText("Orders, edited");
  await screenshotBothThemes(page, backend, "stream-form-edit-diff", confirmUpdate);
  await dialog(page).getByRole("button", { name: "Confirm Changes" }).click();
  await expect(page.getByText("Stream updated")).toBeVisible();
  expect((await backend.request("GET", streamsPath(connection, "/orders/raw-config"))).description).toBe("Orders, edited");

  // Duplicate under its own subjects.
  await manage(page, /Duplicate Stream/);
  await expect(page.locator("#field-name")).toHaveValue("orders_copy");
  await page.getByRole("button", { name: "Remove tag a.2" }).click();
  await page.getByRole("button", { name: "Remove tag a.1" }).click();
  await page.locator("#field-subjects").fill("b.1");
  await page.locator("#field-subjects").press("Enter");
  const previewed = page.waitForRequest((r) => r.url().endsWith("/streams/preview-config"));
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  expect((await previewed).postDataJSON()).toMatchObject({ name: "orders_copy", subjects: ["b.1"] });
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"name": "orders_copy"');
  await confirmCreation(page, "Create Stream");
  const copy = await backend.request("GET", streamsPath(connection, "/orders_copy/raw-config"));
  expect(copy).toMatchObject({ subjects: ["b.1"], max_msgs: 1000, description: "Orders, edited" });

  // Mirror it from the original stream's tab.
  await page.getByTestId("tab").filter({ hasText: /^orders$/ }).click();
  await manage(page, /Create Mirror/);
  await expect(page.locator("#field-name")).toHaveValue("orders_mirror");
  await expect(page.locator("#field-mirror-name")).toHaveValue("orders");
  await expect(page.locator("#field-mirror-name")).toBeDisabled();
  await expect(page.locator("#field-mirror_direct")).toHaveAttribute("aria-checked", "true");
  await expect(page.locator("#field-mirror_direct")).toBeEnabled();
  await screenshotBothThemes(page, backend, "stream-form-mirror", async () => {
    await expect(page.locator("#field-mirror-name")).toHaveValue("orders");
  });
  await form(page).getByRole("button", { name: "Create Mirror" }).click();
  await expect(page.getByRole("heading", { name: "Confirm Stream Mirror Creation" })).toBeVisible();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"mirror"');
  await confirmCreation(page, "Create Mirror");
  const mirror = await backend.request("GET", streamsPath(connection, "/orders_mirror/raw-config"));
  expect(mirror.mirror.name).toBe("orders");
  expect(mirror.mirror_direct).toBe(true);
  expect(mirror.subjects ?? []).toEqual([]);
});

test("the Terraform and NATS CLI configurations of the form and the stream tab", async ({ page, backend, nats, shell }) => {
  test.setTimeout(150_000);
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", streamsPath(connection, "/from-config"), { name: "events", subjects: ["ev.>"], storage: "memory", num_replicas: 1, max_msgs: 50 });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("planned");
  await page.locator("#field-subjects").fill("p.>");
  await page.locator("#field-subjects").press("Enter");

  // The form's previews: nothing is created.
  const terraform = ensureDialog(page, "Terraform Configuration", async () => {
    await form(page).getByRole("button", { name: "Show Config" }).click();
    await page.getByRole("menuitem", { name: "Terraform Config" }).click();
  }, { testId: "terraform-config", text: "planned" });
  await terraform();
  await expect(dialog(page).getByTestId("terraform-config")).toContainText("planned");
  await expect(dialog(page)).toContainText("terraform-provider-jetstream");
  await screenshotBothThemes(page, backend, "stream-form-terraform", terraform);
  await shell.setAnswer(page, "dialog_save", "/tmp/planned.tf");
  await dialog(page).getByRole("button", { name: "Save as .tf" }).click();
  await expect(page.getByText("Terraform configuration saved successfully")).toBeVisible();
  const written = await shell.calls.first("write_text_file");
  expect(written.args.path).toBe("/tmp/planned.tf");
  expect(written.args.contents).toContain("planned");
  expect((await shell.calls.first("dialog_save")).args).toMatchObject({ title: "Save Terraform Configuration", default_path: "planned.tf" });
  await dialog(page).getByRole("button", { name: "Close" }).first().click();

  const preview = ensureDialog(page, "Stream Configuration Preview", async () => {
    await form(page).getByRole("button", { name: "Show Config" }).click();
    await page.getByRole("menuitem", { name: "NATS CLI Config" }).click();
  }, { testId: "stream-config-preview", text: '"name": "planned"' });
  await preview();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"name": "planned"');
  await screenshotBothThemes(page, backend, "stream-form-config-preview", preview);
  await dialog(page).getByRole("button", { name: "Close" }).first().click();
  const list = await backend.request("GET", streamsPath(connection));
  expect(list.items.map((s) => s.config.name)).toEqual(["events"]);

  // Leaving the form asks first.
  await form(page).getByRole("button", { name: "Cancel" }).click();
  await expect(dialog(page)).toContainText("Are you sure you want to cancel the stream creation?");
  await dialog(page).getByRole("button", { name: "Continue Creating" }).click();
  await expect(page.locator("#field-name")).toHaveValue("planned");

  // The stream tab's menu: the server's configuration and the Terraform text.
  await page.getByTestId("explorer-entry").filter({ has: page.getByText("events", { exact: true }) }).dblclick();
  const cli = ensureDialog(page, "NATS CLI Config", () => manage(page, /Show NATS CLI Config/), { testId: "nats-cli-config", text: '"name": "events"' });
  await cli();
  await expect(dialog(page)).toContainText("for events");
  await expect(dialog(page).getByTestId("nats-cli-config")).toContainText('"name": "events"');
  await screenshotBothThemes(page, backend, "stream-nats-cli-config", cli);
  await dialog(page).getByRole("button", { name: "Close" }).first().click();
  await expect(dialog(page)).toHaveCount(0);
  await page.keyboard.press("Shift+F");
  await expect(page.getByRole("heading", { name: "NATS CLI Config" })).toBeVisible();
  await dialog(page).getByRole("button", { name: "Close" }).first().click();
  await manage(page, "Show Terraform Config");
  await expect(dialog(page).getByTestId("terraform-config")).toContainText("events");
  await dialog(page).getByRole("button", { name: "Close" }).first().click();

  // The form kept its values in its tab while another tab was shown.
  await page.getByTestId("tab").filter({ hasText: "Create Stream" }).click();
  await expect(page.locator("#field-name")).toHaveValue("planned");
  await expect(page.getByTestId("tag").filter({ hasText: "p.>" })).toBeVisible();
  await expect(page.locator("#field-subjects")).toBeFocused();

  // A create the server refuses leaves the form with the server's reason above it.
  await page.getByRole("button", { name: "Remove tag p.>" }).click();
  await page.locator("#field-subjects").fill("ev.>");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await dialog(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(form(page).getByRole("alert").filter({ hasText: /^Error: .*overlap/ })).toBeVisible();
  await expect(page.locator("#field-name")).toHaveValue("planned");
});

test("a sourced stream needs no subjects, and Create another keeps the form open", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", streamsPath(connection, "/from-config"), { name: "events", subjects: ["ev.>"], storage: "memory", num_replicas: 1 });
  await openApp(page, connection);
  await openCreateForm(page);
  await expect(page.locator("#field-name")).toBeFocused();
  await page.locator("#field-name").fill("combined");
  await page.locator("#field-num_replicas").fill("1");
  await page.getByRole("button", { name: "Add Source" }).click();
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(form(page).getByText("Source stream name is required")).toBeVisible();
  await page.locator("#field-sources-0-name").fill("events");
  await page.locator("#field-sources-0-filter_subject").fill("ev.a");
  await expect(page.getByText("Subject transforms are disabled when filter subject is set")).toBeVisible();
  await screenshotBothThemes(page, backend, "stream-form-sources", async () => {
    await page.getByTestId("source-card").scrollIntoViewIfNeeded();
    await expect(page.locator("#field-sources-0-name")).toHaveValue("events");
  });

  await page.getByRole("switch", { name: "Create another" }).click();
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await dialog(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(page.getByText("Stream created")).toBeVisible();
  const combined = await backend.request("GET", streamsPath(connection, "/combined/raw-config"));
  expect(combined.sources).toMatchObject([{ name: "events", filter_subject: "ev.a" }]);
  expect(combined.subjects ?? []).toEqual([]);

  // The form stays for the next stream, without the name but with the rest.
  await expect(form(page)).toBeVisible();
  await expect(page.locator("#field-name")).toHaveValue("");
  await expect(page.locator("#field-sources-0-name")).toHaveValue("events");
});

test("Create Mirror of a stream without direct gets offers no Mirror Direct Access and creates the mirror", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", streamsPath(connection, "/from-config"), {
    name: "plain",
    subjects: ["plain.>"],
    storage: "memory",
    num_replicas: 1,
    allow_direct: false,
  });
  await openApp(page, connection);
  await page.getByTestId("explorer-entry").filter({ has: page.getByText("plain", { exact: true }) }).dblclick();
  await manage(page, /Create Mirror/);
  await expect(page.locator("#field-mirror-name")).toHaveValue("plain");
  const mirrorDirect = page.locator("#field-mirror_direct");
  await expect(mirrorDirect).toHaveAttribute("aria-checked", "false");
  await expect(mirrorDirect).toBeDisabled();
  await expect(form(page).getByText("The source stream does not allow direct access, so the server makes its mirrors without Mirror Direct Access.")).toBeVisible();
  await screenshotBothThemes(page, backend, "stream-form-mirror-without-direct", async () => {
    await mirrorDirect.scrollIntoViewIfNeeded();
    return form(page).locator("section").filter({ has: page.getByRole("heading", { name: "Advanced Features" }) });
  });

  await page.locator("#field-num_replicas").fill("1");
  await form(page).getByRole("button", { name: "Create Mirror" }).click();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"mirror_direct": false');
  await confirmCreation(page, "Create Mirror");
  await expect(page.getByTestId("tab").filter({ hasText: /^plain_mirror$/ })).toBeVisible();
  const mirror = await backend.request("GET", streamsPath(connection, "/plain_mirror/raw-config"));
  expect(mirror).toMatchObject({ mirror: { name: "plain" }, mirror_direct: false });
});

test("a refused number or size says why next to its field, and nothing is previewed or sent", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  const sent = [];
  page.on("request", (r) => {
    if (r.method() !== "GET" && /\/streams(\/preview-config|\/preview-terraform|\/from-config)?$/.test(new URL(r.url()).pathname)) sent.push(r.url());
  });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("numbers");
  await page.locator("#field-subjects").fill("n.1");
  await page.locator("#field-subjects").press("Enter");
  // Beyond the server's 64-bit range of the field: refused at once.
  await page.locator("#field-first_sequence").fill("18446744073709551616");
  await expect(form(page).getByText("Must be at most 18,446,744,073,709,551,615")).toHaveCount(1);
  await limit(page, "Max Messages Limit").click();
  await page.locator("#field-max_msgs").fill("99999999999999999999");
  await expect(page.getByTestId("limit-max_msgs_enabled").getByText("Must be at most 9,223,372,036,854,775,807")).toBeVisible();
  // Sizes: each refusal names its reason and keeps what was typed.
  await limit(page, "Max Bytes Limit").click();
  const bytes = page.locator("#field-max_bytes");
  const bytesRow = page.getByTestId("limit-max_bytes_enabled");
  for (const [typed, why] of [
    ["9300 PB", "Size too large"],
    ["-5MB", "Size must be positive"],
    ["1,5GB", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
    ["abc", 'Invalid size format. Use formats like "100MB", "1.5GiB", "2TB"'],
  ]) {
    await bytes.fill(typed);
    await bytes.blur();
    await expect(bytes).toHaveValue(typed);
    await expect(bytesRow.getByRole("alert")).toHaveText(why);
  }
  // Neither a preview nor a create goes out while a value is refused.
  await page.getByRole("button", { name: "Show Config" }).click();
  await page.getByRole("menuitem", { name: "NATS CLI Config" }).click();
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(form(page).getByText(/^Must be at most /)).toHaveCount(2);
  await expect(dialog(page)).toHaveCount(0);
  await screenshotBothThemes(page, backend, "stream-form-refused-values", async () => {
    await bytesRow.scrollIntoViewIfNeeded();
    await expect(bytesRow.getByRole("alert")).toBeVisible();
  });
  expect(sent).toEqual([]);

  // Mended, the exact values go out, digit for digit above 2^53 too (the
  // request is read as text: a JSON reader would round them).
  await page.locator("#field-first_sequence").fill("18446744073709551615");
  await page.locator("#field-max_msgs").fill("9007199254740993");
  await bytes.fill("9007199254740993B");
  await expect(bytesRow.getByRole("alert")).toHaveCount(0);
  const previewed = page.waitForRequest((r) => r.url().endsWith("/streams/preview-config"));
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  const body = (await previewed).postData();
  for (const sent of ['"first_seq":18446744073709551615', '"max_msgs":9007199254740993,', '"max_bytes":9007199254740993,']) expect(body).toContain(sent);
});

// A real 3-node cluster (without a leaf node) and a connection to it.
const onCluster = test.extend({
  cluster: async ({}, use) => {
    const cluster = await startCluster({ leafNode: false });
    try {
      await use(cluster);
    } finally {
      await cluster.stop();
    }
  },
  clusterConnection: async ({ backend, cluster }, use) => {
    await use(await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", cluster.url)));
  },
});

// Mirrors `origin` with the form as it starts, but for the replicas a single
// server needs; the origin has the server's default duplicate window.
async function createMirrorWithDefaults(page, backend, connection, { replicas, screenshotName }) {
  await backend.request("POST", streamsPath(connection, "/from-config"), { name: "origin", subjects: ["origin.>"], storage: "file", num_replicas: replicas });
  expect((await backend.request("GET", streamsPath(connection, "/origin/raw-config"))).duplicate_window).toBe(120_000_000_000);
  await openApp(page, connection);
  await page.getByTestId("explorer-entry").filter({ has: page.getByText("origin", { exact: true }) }).dblclick();
  await manage(page, /Create Mirror/);
  await expect(page.locator("#field-mirror-name")).toHaveValue("origin");
  const window = page.locator("#field-duplicate_window");
  await expect(window).toBeDisabled();
  await expect(window).toHaveValue("");
  if (screenshotName) {
    await window.scrollIntoViewIfNeeded();
    await screenshot(page, screenshotName);
  }
  await page.locator("#field-num_replicas").fill(String(replicas));
  await form(page).getByRole("button", { name: "Create Mirror" }).click();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"mirror"');
  await confirmCreation(page, "Create Mirror");
  await expect(page.getByTestId("tab").filter({ hasText: /^origin_mirror$/ })).toBeVisible();
  const mirror = await backend.request("GET", streamsPath(connection, "/origin_mirror/raw-config"));
  expect(mirror).toMatchObject({ mirror: { name: "origin" }, num_replicas: replicas });
}

test("Create Mirror with the form's defaults starts without a duplicate window and makes the mirror on a single server", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await createMirrorWithDefaults(page, backend, connection, { replicas: 1 });
});

onCluster("Create Mirror with the form's defaults makes the mirror of three replicas on a 3-node cluster", async ({ page, backend, clusterConnection }) => {
  test.setTimeout(120_000);
  await createMirrorWithDefaults(page, backend, clusterConnection, { replicas: 3, screenshotName: "stream-form-mirror-duplicate-window-dark.png" });
});

// The overlay message an editor shows when typing meets its read-only text.
const readOnlyNote = (page) => page.locator(".monaco-editor-overlaymessage").filter({ hasText: "Cannot edit in read-only editor" });

// Types into the editor's text and checks that it refused the keys.
async function typeInto(page, editorLines, keys) {
  await editorLines.click();
  await page.keyboard.press("End");
  await page.keyboard.type(keys);
  await page.keyboard.press("Backspace");
  await expect(readOnlyNote(page)).toBeVisible();
}

test("read-only previews refuse typing before and after formatting: the creation preview and the update comparison", async ({ page, backend, nats }) => {
  test.setTimeout(90_000);
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("kept");
  await page.locator("#field-subjects").fill("kept.>");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");
  await limit(page, "Max Messages Limit").click();
  await page.locator("#field-max_msgs").fill("1000");
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  const preview = dialog(page).getByTestId("stream-config-preview");
  await expect(preview).toContainText('"max_msgs": 1000');
  // Formatting is on by default: the preview starts formatted, then can be
  // reset and formatted again; none of it makes the text editable.
  const toggle = dialog(page).getByRole("button", { name: "Reset Formatting" });
  await expect(toggle).toBeVisible();
  const lines = preview.locator(".view-lines");
  await typeInto(page, lines, "5");
  await toggle.click();
  await dialog(page).getByRole("button", { name: "Format Content" }).click();
  await expect(toggle).toBeVisible();
  await typeInto(page, lines, "5");
  await expect(preview).toContainText('"max_msgs": 1000');
  await expect(preview).not.toContainText("10005");
  await confirmCreation(page, "Create Stream");
  expect((await backend.request("GET", streamsPath(connection, "/kept/raw-config"))).max_msgs).toBe(1000);

  // The side-by-side comparison of an update.
  await manage(page, /Edit Stream/);
  await page.locator("#field-description").fill("changed");
  await form(page).getByRole("button", { name: "Update Stream" }).click();
  const diff = dialog(page).getByTestId("stream-config-diff");
  await expect(diff.locator(".monaco-diff-editor .char-insert").first()).toBeVisible();
  await typeInto(page, diff.locator(".modified-in-monaco-diff-editor .view-lines"), "x");
  await expect(diff).not.toContainText("changedx");
});

test("an update that fails while the server is down keeps the form and the typed values, and says why", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  // On disk, so that the stream outlasts the server's restart.
  await backend.request("POST", streamsPath(connection, "/from-config"), { name: "orders", subjects: ["orders.>"], storage: "file", num_replicas: 1, description: "as created" });
  await openApp(page, connection);
  await explorerEntry(page, "orders").dblclick();
  await manage(page, /Edit Stream/);
  await page.locator("#field-description").fill("typed during the outage");

  await nats.down();
  await expect(page.getByTestId("switcher-status")).toContainText("Connection lost");
  await form(page).getByRole("button", { name: "Update Stream" }).click();
  await expect(dialog(page).getByText("Failed to run configuration dry-run")).toBeVisible();
  const updated = page.waitForResponse((r) => r.request().method() === "PUT" && new URL(r.url()).pathname.endsWith("/streams/orders"));
  await dialog(page).getByRole("button", { name: "Confirm Changes" }).click();
  expect((await updated).ok()).toBe(false);
  const failure = form(page).getByRole("alert").filter({ hasText: /^Error: / });
  await expect(failure).toBeVisible();
  await expect(page.locator("#field-description")).toHaveValue("typed during the outage");

  // The server back, the form still holds the typed values and the failure.
  await nats.up();
  await expect(page.getByTestId("outage-banner")).toHaveCount(0);
  await expect(page.getByTestId("switcher-status")).toContainText("127.0.0.1");
  await expect(page.getByText("Failed to load stream:")).toHaveCount(0);
  await expect(failure).toBeVisible();
  await expect(page.locator("#field-description")).toHaveValue("typed during the outage");
  expect((await backend.request("GET", streamsPath(connection, "/orders"))).config.description).toBe("as created");

  // Sent again, the update is made.
  await form(page).getByRole("button", { name: "Update Stream" }).click();
  await expect(dialog(page).getByRole("button", { name: "Confirm Changes" })).toBeEnabled();
  await dialog(page).getByRole("button", { name: "Confirm Changes" }).click();
  await expect(page.getByText("Stream updated")).toBeVisible();
  expect((await backend.request("GET", streamsPath(connection, "/orders"))).config.description).toBe("typed during the outage");
});

test("the last characters typed before switching tabs are there when the form shows again", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await page.clock.install();
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-name").fill("ord");
  // Time stands still from here: the write of the typed values, due a moment
  // after the last key, has not happened when the tab is left.
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.locator("#field-name").pressSequentially("ers");
  await explorerEntry(page, "Dashboard").dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: "Dashboard" })).toBeVisible();
  await expect(form(page)).toHaveCount(0);
  await page.getByTestId("tab").filter({ hasText: "Create Stream" }).click();
  await expect(page.locator("#field-name")).toHaveValue("orders");
  await page.clock.resume();
  await expect(page.locator("#field-name")).toHaveValue("orders");
});

test("in a narrow split pane the stream form stacks labels above their controls, which keep their room", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await openApp(page, connection);
  await openCreateForm(page);
  for (let i = 0; i < 2; i++) {
    await page.keyboard.press("Control+k");
    await page.keyboard.press("ArrowRight");
  }
  const narrow = form(page).last();
  await expect(page.getByRole("form", { name: "Stream Form" })).toHaveCount(3);
  const pane = await narrow.boundingBox();
  expect(pane.width).toBeLessThan(480);
  for (const id of ["#field-retention", "#field-num_replicas", "#field-compression", "#field-subjects"]) {
    const control = narrow.locator(id);
    await control.scrollIntoViewIfNeeded();
    const box = await control.boundingBox();
    expect(box.width, id).toBeGreaterThan(id === "#field-num_replicas" ? 40 : pane.width / 2);
    expect(box.x + box.width, id).toBeLessThanOrEqual(pane.x + pane.width);
  }
  // A hint under a control wraps as a sentence does, not a word per line.
  const hint = narrow.getByText("Press space or enter to create a new subject");
  expect((await hint.boundingBox()).height).toBeLessThan(50);
  await narrow.locator("#field-num_replicas").scrollIntoViewIfNeeded();
  await screenshot(page, "stream-form-narrow-split-pane-dark.png");
  await limit(page, "Max Messages Limit").last().scrollIntoViewIfNeeded();
  await screenshot(page, "stream-form-narrow-split-pane-limits-dark.png");
});

test("a stream name too long for the server's protocol line is refused while typing, and an over-long request leaves the connection working", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  const sent = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && /\/streams(\/from-config)?$/.test(new URL(r.url()).pathname)) sent.push(r.url());
  });
  await openApp(page, connection);
  await openCreateForm(page);
  await page.locator("#field-subjects").fill("long.name");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");
  const name = page.locator("#field-name");
  const tooLong = form(page).getByText(/^Stream name is too long \(3873 bytes\).*4096-byte protocol line.*at most 3872 bytes for it$/);
  await name.fill("s".repeat(3873));
  // Said while typing, before any submit, and refused on submit.
  await expect(tooLong).toBeVisible();
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await expect(dialog(page)).toHaveCount(0);
  await expect(name).toBeFocused();
  expect(sent).toEqual([]);
  await name.fill("s".repeat(3872));
  await expect(tooLong).toHaveCount(0);

  // The same name and longer through the API: refused before anything is
  // sent, so the connection stays up.
  const answer = await fetch(`${backend.baseUrl}${streamsPath(connection, `/${"S".repeat(10000)}`)}`, {
    headers: { Authorization: `Bearer ${backend.token}` },
  });
  expect(answer.status).toBe(400);
  expect(await answer.text()).toContain("stream name is too long (10000 bytes)");
  await expect(page.getByTestId("outage-banner")).toHaveCount(0);
  await expect(page.getByTestId("switcher-status")).toContainText("127.0.0.1");
  await name.fill("after");
  await form(page).getByRole("button", { name: "Create Stream" }).click();
  await confirmCreation(page, "Create Stream");
  expect(await backend.request("GET", streamsPath(connection, "/after/raw-config"))).toMatchObject({ name: "after", subjects: ["long.name"] });
});

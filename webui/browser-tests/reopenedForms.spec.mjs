// Every form that starts from an answer the page has cached shows, once it
// opens again or the page reloads, what the backend holds: after its own save,
// and after another window changed the record. A save sends only what the user
// changed, on top of what the backend holds at that moment.
import { connectionBody, expect, storeConnection, test } from "./fixtures.mjs";
import { closeManageDialog, explorerEntry, openApp, openManageOn, submitConnectionForm } from "./steps.mjs";

const settingsDialog = (page) => page.getByTestId("settings-dialog");

async function openSettingsOn(page, section) {
  await page.keyboard.press("Control+,");
  await settingsDialog(page).getByRole("button", { name: section, exact: true }).click();
  await expect(settingsDialog(page).getByRole("heading", { name: section })).toBeVisible();
}

async function closeSettings(page) {
  await settingsDialog(page).getByRole("button", { name: "Close" }).click();
  await expect(settingsDialog(page)).toHaveCount(0);
}

async function reloadApp(page) {
  await page.reload();
  await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
}

const isPut = (path) => (r) => r.request().method() === "PUT" && new URL(r.url()).pathname === path;

test.describe("the settings' paths form", () => {
  const stored = { nsc: { binary_path: "/p2" }, windows_shell: "cmd" };
  const nscPath = (page) => settingsDialog(page).getByLabel("NSC Path");

  for (const [when, beforeClosing] of [
    ["at once", async () => {}],
    ["once the save is answered", (saved) => saved],
  ]) {
    test(`shows the saved path when opened again, closed ${when}, and after a reload`, async ({ page, backend }) => {
      await backend.request("PUT", "/api/global_settings", stored);
      await openApp(page);
      await openSettingsOn(page, "Paths & Shell");
      await expect(nscPath(page)).toHaveValue("/p2");
      const saved = page.waitForResponse(isPut("/api/global_settings"));
      await nscPath(page).fill("/x1/nsc");
      await beforeClosing(saved);
      await closeSettings(page);

      await openSettingsOn(page, "Paths & Shell");
      await expect(nscPath(page)).toHaveValue("/x1/nsc");
      await saved;
      expect(await backend.request("GET", "/api/global_settings")).toEqual({ nsc: { binary_path: "/x1/nsc" }, windows_shell: "cmd" });
      await closeSettings(page);

      await reloadApp(page);
      await openSettingsOn(page, "Paths & Shell");
      await expect(nscPath(page)).toHaveValue("/x1/nsc");
    });
  }

  test("keeps the shell another window chose while it was open", async ({ page, backend }) => {
    await backend.request("PUT", "/api/global_settings", stored);
    await openApp(page);
    await openSettingsOn(page, "Paths & Shell");
    await expect(nscPath(page)).toHaveValue("/p2");
    await backend.request("PUT", "/api/global_settings", { ...stored, windows_shell: "powershell" });

    const saved = page.waitForResponse(isPut("/api/global_settings"));
    await nscPath(page).fill("/x1/nsc");
    expect((await saved).request().postDataJSON()).toEqual({ nsc: { binary_path: "/x1/nsc" }, windows_shell: "powershell" });
    expect(await backend.request("GET", "/api/global_settings")).toEqual({ nsc: { binary_path: "/x1/nsc" }, windows_shell: "powershell" });
  });
});

test("the appearance section shows what the backend holds after its saves, a change in another window and a reload", async ({ page, backend }) => {
  const setting = (key) => backend.request("GET", `/api/ui-settings/global/${key}`);
  const section = () => settingsDialog(page).getByTestId("appearance-section");
  const expectShown = async ({ theme, autoFormat, openIn }) => {
    await expect(section().getByLabel("UI Theme")).toHaveValue(theme);
    await expect(section().getByRole("switch", { name: "Auto Format Payloads" })).toHaveAttribute("aria-checked", autoFormat);
    await expect(section().getByLabel(openIn)).toBeChecked();
    await expect.poll(() => page.evaluate(() => document.body.classList.contains("dark"))).toBe(theme === "dark");
  };
  await openApp(page);
  await openSettingsOn(page, "Appearance & Behavior");
  await expectShown({ theme: "dark", autoFormat: "true", openIn: "Ask" });

  const saves = ["theme", "autoFormat", "windowOpenConnectionIn"].map((key) => page.waitForResponse(isPut(`/api/ui-settings/global/${key}`)));
  await section().getByLabel("UI Theme").selectOption("light");
  await section().getByRole("switch", { name: "Auto Format Payloads" }).click();
  await section().getByLabel("New window").click();
  // Closed before the writes are due: they are made as it closes.
  await closeSettings(page);
  await Promise.all(saves);
  expect([await setting("theme"), await setting("autoFormat"), await setting("windowOpenConnectionIn")]).toEqual(["light", "false", "newWindow"]);
  await openSettingsOn(page, "Appearance & Behavior");
  await expectShown({ theme: "light", autoFormat: "false", openIn: "New window" });
  await closeSettings(page);

  // Another window stores other values.
  await backend.request("PUT", "/api/ui-settings/global/theme", { value: "dark" });
  await backend.request("PUT", "/api/ui-settings/global/windowOpenConnectionIn", { value: "currentWindow" });
  await openSettingsOn(page, "Appearance & Behavior");
  await expectShown({ theme: "dark", autoFormat: "false", openIn: "Current window" });
  await closeSettings(page);

  await reloadApp(page);
  await openSettingsOn(page, "Appearance & Behavior");
  await expectShown({ theme: "dark", autoFormat: "false", openIn: "Current window" });
});

test("the stream settings dialog shows what the backend holds and saves only what the user changed", async ({ page, backend, nats }) => {
  const STREAM = "NOTES";
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  const settingsPath = `/api/connections/${encodeURIComponent(connection.id)}/streams/${STREAM}/settings`;
  await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
    name: STREAM,
    subjects: ["notes.>"],
    storage: "memory",
    num_replicas: 1,
  });
  // Another window's change: the stored settings with some fields replaced.
  const changeElsewhere = async (fields) => {
    const current = await backend.request("GET", settingsPath);
    await backend.request("PUT", settingsPath, { ...current, message_transformation_settings: { ...current.message_transformation_settings, ...fields } });
  };
  const dialog = page.getByRole("dialog", { name: "Stream Settings" });
  const openDialog = async () => {
    await explorerEntry(page, STREAM).dblclick();
    await page.getByRole("button", { name: "Stream Settings" }).click();
    await expect(dialog.getByText("Message Transformation", { exact: true })).toBeVisible();
  };
  const expectShown = async ({ command, dir, inList }) => {
    await expect(dialog.getByLabel("Command", { exact: true })).toHaveValue(command);
    await expect(dialog.getByLabel("Directory", { exact: true })).toHaveValue(dir);
    await expect(dialog.getByRole("switch", { name: "Override Transform in List" })).toHaveAttribute("aria-checked", String(inList));
  };
  const save = async () => {
    const saved = page.waitForResponse(isPut(settingsPath));
    await dialog.getByRole("button", { name: "Save" }).click();
    expect((await saved).ok()).toBe(true);
    await expect(dialog).toBeHidden();
  };

  await openApp(page, connection);
  await openDialog();
  await dialog.getByRole("switch", { name: "Override Command" }).click();
  await dialog.getByLabel("Command", { exact: true }).fill("tr a-z A-Z");
  await save();

  await changeElsewhere({ override_dir: true, dir: "/srv" });
  await openDialog();
  await expectShown({ command: "tr a-z A-Z", dir: "/srv", inList: false });
  await changeElsewhere({ command: "cat" });
  await dialog.getByRole("switch", { name: "Override Transform in List" }).click();
  await save();
  expect((await backend.request("GET", settingsPath)).message_transformation_settings).toEqual({
    dir: "/srv",
    command: "cat",
    transform_in_lists: false,
    override_command: true,
    override_dir: true,
    override_transform_in_lists: true,
  });

  await reloadApp(page);
  await openDialog();
  await expectShown({ command: "cat", dir: "/srv", inList: true });
});

test("the key-value bucket's edit form opens on the bucket as the server holds it", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "kv", url: nats.url });
  const bucketPath = `/api/connections/${encodeURIComponent(connection.id)}/kv_buckets/orders`;
  await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/kv_buckets`, { bucket: "orders", history: 2, storage: "memory" });
  const form = page.getByRole("form", { name: "KV Bucket Form" });
  const openEdit = async () => {
    await explorerEntry(page, "orders").dblclick();
    await page.getByRole("button", { name: "Manage KV Bucket" }).click();
    await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
    await expect(form).toBeVisible();
  };
  await openApp(page, connection);
  await openEdit();
  await expect(page.locator("#field-history")).toHaveValue("2");
  await page.locator("#field-history").fill("7");
  const updated = page.waitForResponse(isPut(bucketPath));
  await form.getByRole("button", { name: "Update KV Bucket" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Confirm Changes" }).click();
  expect((await updated).ok()).toBe(true);
  await expect(form).toHaveCount(0);

  // Another window describes the bucket, through the same dry run and update.
  const { updated_config } = await backend.request("POST", `${bucketPath}/dry-run`, {
    updated_config: { bucket: "orders", description: "from elsewhere", history: 7, storage: "memory" },
  });
  await backend.request("PUT", bucketPath, updated_config);
  await openEdit();
  await expect(page.locator("#field-history")).toHaveValue("7");
  await expect(page.locator("#field-description")).toHaveValue("from elsewhere");
  const held = (await backend.request("GET", bucketPath)).config;
  expect([held.max_msgs_per_subject, held.description]).toEqual([7, "from elsewhere"]);

  await reloadApp(page);
  await openEdit();
  await expect(page.locator("#field-history")).toHaveValue("7");
  await expect(page.locator("#field-description")).toHaveValue("from elsewhere");
});

test("the connection form opens on the connection as stored and saves only what the user changed", async ({ page, backend }) => {
  const url = "nats://127.0.0.1:4222";
  const connection = await storeConnection(backend, { name: "Local NATS", url });
  const connectionPath = `/api/connections/${encodeURIComponent(connection.id)}`;
  const changeElsewhere = (change) => {
    const body = { ...connectionBody({ name: "Local NATS", url }), id: connection.id };
    change(body);
    return backend.request("PUT", connectionPath, body);
  };
  const form = page.getByTestId("connection-form");
  const historyMode = () => form.getByLabel("History Mode");
  const keyListing = () => form.getByRole("switch", { name: "Key Listing" });

  await openApp(page);
  await openManageOn(page, "Local NATS");
  await form.getByRole("tab", { name: "Streams" }).click();
  await historyMode().check();
  await submitConnectionForm(page, "Save Connection");
  await expect(page.getByText("Connection updated").first()).toBeVisible();
  await closeManageDialog(page);

  // Another window turns key listing off, keeping history mode.
  await changeElsewhere((body) => {
    body.stream_settings.realtime_mode_disabled = true;
    body.kv_settings.key_listing_disabled = true;
  });
  await openManageOn(page, "Local NATS");
  await form.getByRole("tab", { name: "KV" }).click();
  await expect(keyListing()).toHaveAttribute("aria-checked", "false");

  // While this form is open another window turns realtime mode back on; the
  // user renames the connection.
  await changeElsewhere((body) => {
    body.kv_settings.key_listing_disabled = true;
  });
  await form.getByRole("tab", { name: "General" }).click();
  await page.locator("#name").fill("Renamed");
  const saved = page.waitForResponse(isPut(connectionPath));
  await submitConnectionForm(page, "Save Connection");
  expect((await saved).ok()).toBe(true);
  const held = await backend.request("GET", connectionPath);
  expect([held.name, held.stream_settings.realtime_mode_disabled, held.kv_settings.key_listing_disabled]).toEqual(["Renamed", false, true]);
  await form.getByRole("tab", { name: "Streams" }).click();
  await expect(historyMode()).not.toBeChecked();
  await expect(form.getByLabel("Realtime mode")).toBeChecked();
  await closeManageDialog(page);

  await reloadApp(page);
  await openManageOn(page, "Renamed");
  await form.getByRole("tab", { name: "Streams" }).click();
  await expect(form.getByLabel("Realtime mode")).toBeChecked();
  await form.getByRole("tab", { name: "KV" }).click();
  await expect(keyListing()).toHaveAttribute("aria-checked", "false");
});

// The edit forms of what lives on the server, and another window that changes
// the same record through the API.
const EDIT_FORMS = [
  {
    what: "stream",
    async create(backend, base) {
      await backend.request("POST", `${base}/streams/from-config`, { name: "ORDERS", subjects: ["orders.>"], storage: "memory", num_replicas: 1, description: "as created" });
    },
    async changeElsewhere(backend, base, fields) {
      const { config } = await backend.request("GET", `${base}/streams/ORDERS`);
      await backend.request("PUT", `${base}/streams/ORDERS`, { ...config, ...fields });
    },
    async open(page) {
      await explorerEntry(page, "ORDERS").dblclick();
      await page.getByRole("button", { name: "Manage Stream" }).click();
      await page.getByRole("menuitem", { name: /Edit Stream/ }).click();
      await expect(page.getByRole("form", { name: "Stream Form" })).toBeVisible();
    },
    otherTab: /^ORDERS$/,
    formTab: "Edit -> ORDERS",
    description: (page) => page.locator("#field-description"),
    own: { field: (page) => page.locator("#field-duplicate_window"), value: "5m" },
    // Another window's change of the user's own field, and its label.
    theirs: { fields: { duplicate_window: 60_000_000_000 }, held: 60_000_000_000, label: "Duplicate Window" },
    update: { button: "Update Stream", confirm: "Confirm Changes", diff: "stream-config-diff" },
    held: async (backend, base) => {
      const { config } = await backend.request("GET", `${base}/streams/ORDERS`);
      return [config.description, config.duplicate_window];
    },
    expected: 300_000_000_000,
  },
  {
    what: "key-value bucket",
    async create(backend, base) {
      await backend.request("POST", `${base}/kv_buckets`, { bucket: "orders", history: 2, storage: "memory", description: "as created" });
    },
    async changeElsewhere(backend, base, { description, history }) {
      const { config } = await backend.request("GET", `${base}/kv_buckets/orders`);
      const { updated_config } = await backend.request("POST", `${base}/kv_buckets/orders/dry-run`, {
        updated_config: { bucket: "orders", description, history: history ?? config.max_msgs_per_subject, storage: "memory" },
      });
      await backend.request("PUT", `${base}/kv_buckets/orders`, updated_config);
    },
    async open(page) {
      await explorerEntry(page, "orders").dblclick();
      await page.getByRole("button", { name: "Manage KV Bucket" }).click();
      await page.getByRole("menuitem", { name: /Edit Bucket/ }).click();
      await expect(page.getByRole("form", { name: "KV Bucket Form" })).toBeVisible();
    },
    otherTab: /^orders$/,
    formTab: "Edit -> orders",
    description: (page) => page.locator("#field-description"),
    own: { field: (page) => page.locator("#field-history"), value: "7" },
    theirs: { fields: { history: 3 }, held: 3, label: "History Values" },
    update: { button: "Update KV Bucket", confirm: "Confirm Changes", diff: "kv-dry-run" },
    held: async (backend, base) => {
      const { config } = await backend.request("GET", `${base}/kv_buckets/orders`);
      return [config.description, config.max_msgs_per_subject];
    },
    expected: 7,
  },
  {
    what: "consumer",
    async create(backend, base) {
      await backend.request("POST", `${base}/streams/from-config`, { name: "ORDERS", subjects: ["orders.>"], storage: "memory", num_replicas: 1 });
      await backend.request("POST", `${base}/streams/ORDERS/consumers`, { config: { name: "W", durable_name: "W", ack_policy: "explicit", description: "as created" } });
    },
    async changeElsewhere(backend, base, fields) {
      const { config } = await backend.request("GET", `${base}/streams/ORDERS/consumers/W`);
      await backend.request("PUT", `${base}/streams/ORDERS/consumers/W`, { config: { ...config, ...fields } });
    },
    async open(page) {
      await explorerEntry(page, "ORDERS").dblclick();
      await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Consumers", exact: true }).click();
      const row = page.getByTestId("table-stream_consumers").getByRole("row").filter({ has: page.getByText("W", { exact: true }) });
      await row.getByRole("button", { name: "Edit" }).click();
      await expect(page.getByLabel("Consumer Name *")).toHaveValue("W");
    },
    otherTab: /^ORDERS$/,
    formTab: "Edit Consumer -> W",
    description: (page) => page.getByLabel("Description"),
    own: { field: (page) => page.getByLabel("Max Ack Pending"), value: "250" },
    theirs: { fields: { max_ack_pending: 99 }, held: 99, label: "Max Ack Pending" },
    update: { button: "Save Changes", confirm: "Update Consumer", diff: "config-updated" },
    held: async (backend, base) => {
      const { config } = await backend.request("GET", `${base}/streams/ORDERS/consumers/W`);
      return [config.description, config.max_ack_pending];
    },
    expected: 250,
  },
];

// The answer to an update of the record (not the tab state the page stores).
const isUpdateRequest = (q) => q.method() === "PUT" && /\/(streams|kv_buckets|consumers)\/[^/]+$/.test(new URL(q.url()).pathname);
const isUpdate = (r) => isUpdateRequest(r.request());

// Submits the form and confirms the update, once its comparison shows.
async function confirmUpdate(page, { button, confirm, diff }) {
  await page.locator("form").getByRole("button", { name: button }).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByTestId(diff)).toBeVisible();
  await expect(dialog.getByRole("button", { name: confirm })).toBeEnabled();
  return dialog;
}

for (const f of EDIT_FORMS) {
  test(`the ${f.what} edit form shows another window's change when shown again untouched, and an update keeps it`, async ({ page, backend, nats }) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    const base = `/api/connections/${encodeURIComponent(connection.id)}`;
    await f.create(backend, base);
    await openApp(page, connection);
    await f.open(page);
    await expect(f.description(page)).toHaveValue("as created");

    // Hidden untouched while another window changes the record: shown again,
    // it holds what the server holds.
    await page.getByTestId("tab").filter({ hasText: f.otherTab }).click();
    await f.changeElsewhere(backend, base, { description: "changed while hidden" });
    await page.getByTestId("tab").filter({ hasText: f.formTab }).click();
    await expect(f.description(page)).toHaveValue("changed while hidden");

    // Changed again while the form shows; the user changes another field only.
    await f.changeElsewhere(backend, base, { description: "changed while open" });
    await f.own.field(page).fill(f.own.value);
    const dialog = await confirmUpdate(page, f.update);
    await expect(dialog.getByTestId(f.update.diff)).toContainText("changed while open");
    await expect(dialog.getByTestId("edit-conflicts")).toHaveCount(0);
    const updated = page.waitForResponse(isUpdate);
    await dialog.getByRole("button", { name: f.update.confirm }).click();
    expect((await updated).ok()).toBe(true);
    expect(await f.held(backend, base)).toEqual(["changed while open", f.expected]);
  });
}

for (const f of EDIT_FORMS) {
  test(`the ${f.what} update's Confirm reads the ${f.what} again: a change made meanwhile is shown with its conflicts, dry-run again, and confirmed again`, async ({
    page,
    backend,
    nats,
  }) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    const base = `/api/connections/${encodeURIComponent(connection.id)}`;
    await f.create(backend, base);
    await openApp(page, connection);
    await f.open(page);
    await f.own.field(page).fill(f.own.value);
    // The dry runs and updates the page sends, in order.
    const sent = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && new URL(r.url()).pathname.endsWith("/dry-run")) sent.push("dry run");
      if (isUpdateRequest(r)) sent.push("update");
    });
    const dialog = await confirmUpdate(page, f.update);
    expect(sent).toEqual(["dry run"]);

    // With the confirmation open, another window describes the record and
    // changes the user's own field.
    await f.changeElsewhere(backend, base, { description: "changed while confirming", ...f.theirs.fields });
    // Nothing is sent: the record is dry-run again with the user's edits on
    // top of it, and shown to be confirmed again.
    await dialog.getByRole("button", { name: f.update.confirm }).click();
    await expect.poll(() => sent).toEqual(["dry run", "dry run"]);
    await expect(dialog.getByTestId("confirm-again")).toBeVisible();
    await expect(dialog.getByRole("button", { name: f.update.confirm })).toBeEnabled();
    await expect(dialog.getByTestId(f.update.diff)).toContainText("changed while confirming");
    await expect(dialog.getByTestId("edit-conflicts")).toContainText(f.theirs.label);
    expect(sent).toEqual(["dry run", "dry run"]);
    expect(await f.held(backend, base)).toEqual(["changed while confirming", f.theirs.held]);

    const updated = page.waitForResponse(isUpdate);
    await dialog.getByRole("button", { name: f.update.confirm }).click();
    expect((await updated).ok()).toBe(true);
    expect(sent).toEqual(["dry run", "dry run", "update"]);
    expect(await f.held(backend, base)).toEqual(["changed while confirming", f.expected]);
  });
}

test("a field changed both in the stream form and in another window is named in the confirmation, and the user's value is sent", async ({ page, backend, nats }) => {
  const [f] = EDIT_FORMS;
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  const base = `/api/connections/${encodeURIComponent(connection.id)}`;
  await f.create(backend, base);
  await openApp(page, connection);
  await f.open(page);
  await f.changeElsewhere(backend, base, { description: "theirs", max_msgs: 500 });
  await f.description(page).fill("mine");
  await f.own.field(page).fill(f.own.value);

  const dialog = await confirmUpdate(page, f.update);
  const conflicts = dialog.getByTestId("edit-conflicts");
  await expect(conflicts).toContainText("Description");
  await expect(conflicts).toContainText("theirs");
  await expect(conflicts).toContainText("mine");
  await expect(conflicts).not.toContainText("Duplicate Window");
  await expect(conflicts).not.toContainText("Max Messages");
  const updated = page.waitForResponse(isUpdate);
  await dialog.getByRole("button", { name: f.update.confirm }).click();
  expect((await updated).ok()).toBe(true);
  const { config } = await backend.request("GET", `${base}/streams/ORDERS`);
  expect([config.description, config.duplicate_window, config.max_msgs]).toEqual(["mine", f.expected, 500]);
});

test("Manage Connections opens on the connections as stored, with another window's new connection and new name", async ({ page, backend }) => {
  const url = "nats://127.0.0.1:4222";
  const first = await storeConnection(backend, { name: "First", url });
  const dialog = page.getByTestId("manage-dialog");
  await openApp(page);
  await openManageOn(page, "First");
  await closeManageDialog(page);

  // Another window renames the connection and creates one more.
  await backend.request("PUT", `/api/connections/${encodeURIComponent(first.id)}`, { ...connectionBody({ name: "Renamed", url }), id: first.id });
  await storeConnection(backend, { name: "Second", url });
  await page.getByRole("button", { name: "Manage Connections" }).click();
  await expect(dialog.getByTestId("manage-entry")).toHaveText(["Renamed", "Second"]);
  await dialog.getByTestId("manage-entry").filter({ hasText: "Renamed" }).click();
  await expect(page.getByTestId("manage-heading")).toHaveText("Renamed");
  await expect(page.locator("#name")).toHaveValue("Renamed");
});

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

// Keyboard shortcuts against the real backend and nats-server: typing in a
// field or the code editor never fires one, and every shortcut a menu shows
// does what its item does.
import { clusterConnectionBody, NODE_NAMES, startCluster } from "./cluster.mjs";
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createKvBucket, createObjectStore, explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const streamsPath = (connection, rest = "") => `/api/connections/${encodeURIComponent(connection.id)}/streams${rest}`;
const tab = (page, label) => page.getByTestId("tab").filter({ hasText: label });
const heading = (page, name) => page.getByRole("dialog").getByRole("heading", { name, exact: true });

// The keys a shown shortcut names, as the keyboard presses them ("Ctrl+⇧+M" is
// Control+Shift+m).
function keysOf(shown) {
  const names = { ctrl: "Control", "⌘": "Meta", "⇧": "Shift", shift: "Shift", alt: "Alt", "⌫": "Backspace" };
  const parts = shown.split("+").map((p) => p.trim());
  const key = parts.pop();
  const modifiers = parts.map((p) => names[p.toLowerCase()] ?? p);
  return [...modifiers, names[key.toLowerCase()] ?? key.toLowerCase()].join("+");
}

// Opens the menu and reads each item's label and the shortcut it shows.
async function shownShortcuts(page, menu) {
  await page.getByRole("button", { name: menu }).click();
  const items = page.getByRole("menu").getByRole("menuitem");
  await expect(items.first()).toBeVisible();
  const shown = {};
  for (const item of await items.all()) {
    // The shortcut is the item's small text after its label.
    const hint = item.locator("span").last();
    const text = (await hint.count()) ? (await hint.innerText()).trim() : "";
    if (text === "") continue;
    shown[(await item.innerText()).replace(text, "").trim()] = text;
  }
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  return shown;
}

// Walks a menu: presses each shortcut it shows, checks what that did with
// `effects[label]` and puts the page back with `back`.
async function pressEachShortcut(page, menu, effects, back) {
  const shown = await shownShortcuts(page, menu);
  expect(Object.keys(shown).sort()).toEqual(Object.keys(effects).sort());
  for (const [label, text] of Object.entries(shown)) {
    await page.keyboard.press(keysOf(text));
    await effects[label]();
    await back();
  }
}

// Closes an open dialog with its Cancel or Close button.
async function closeDialog(page) {
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("button", { name: /^(Cancel|Close)$/ }).first().click();
  await expect(dialog).toHaveCount(0);
}

test("typing in a field or the code editor fires no one-letter shortcut", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await createKvBucket(backend, connection, "settings");
  await openApp(page, connection);
  await explorerEntry(page, "settings").dblclick();
  await page.getByRole("button", { name: "+ Create Key" }).click();
  const dialog = page.getByRole("dialog");

  // "c", "o" and Shift+S are shortcuts of the page or the window, "m" opens Manage Connections.
  await page.locator("#kv-key-name").pressSequentially("mcoS");
  await expect(page.locator("#kv-key-name")).toHaveValue("mcoS");
  const editor = page.getByTestId("kv-value-editor").locator(".monaco-editor").first();
  await editor.click();
  await page.keyboard.type('"make come over, Sam"');
  await expect(dialog.getByRole("heading", { name: "Create Key" })).toBeVisible();
  await expect(page.getByTestId("manage-dialog")).toHaveCount(0);
  await expect(tab(page, "Create Stream")).toHaveCount(0);
  await expect(editor).toContainText("make come over, Sam");

  const created = page.waitForResponse((r) => r.request().method() === "POST" && r.url().endsWith("/kv_buckets/settings/keys"));
  await dialog.getByRole("button", { name: "Create Key" }).click();
  expect((await created).ok()).toBe(true);
  const key = await backend.request("GET", `/api/connections/${encodeURIComponent(connection.id)}/kv_buckets/settings/keys/mcoS`);
  expect(key.value).toContain("make come over, Sam");

  // Outside any field the same keys still work.
  await page.getByTestId("kv-key-count").click();
  await page.keyboard.press("m");
  await expect(page.getByTestId("manage-dialog")).toBeVisible();
});

test("every shortcut the stream, bucket and consumer menus show does what its item does", async ({ page, backend, nats }) => {
  test.setTimeout(120_000);
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", streamsPath(connection, "/from-config"), { name: "ORDERS", subjects: ["a.>"], storage: "memory", num_replicas: 1 });
  await backend.request("POST", streamsPath(connection, "/ORDERS/consumers"), { config: { name: "worker", durable_name: "worker", ack_policy: "explicit" } });
  await createKvBucket(backend, connection, "settings");
  await createObjectStore(backend, connection, "files");
  await openApp(page, connection);

  await explorerEntry(page, "ORDERS").dblclick();
  await expect(page.getByRole("button", { name: "Manage Stream" })).toBeVisible();
  await screenshotBothThemes(page, backend, "manage-stream-menu", async () => {
    await page.getByRole("button", { name: "Manage Stream" }).click();
    return page.getByRole("menu");
  });
  await page.keyboard.press("Escape");
  const backToStream = async () => {
    if (await page.getByRole("dialog").count()) await closeDialog(page);
    await tab(page, /^ORDERS$/).click();
  };
  const opensTab = (label) => async () => {
    await expect(tab(page, label)).toBeVisible();
    await expect(page.getByRole("form", { name: "Stream Form" })).toBeVisible();
  };
  await pressEachShortcut(
    page,
    "Manage Stream",
    {
      "Edit Stream": opensTab("Edit -> ORDERS"),
      "Duplicate Stream": opensTab("Duplicate ORDERS"),
      "Create Mirror": opensTab("Create Mirror of ORDERS"),
      "Step Down Leader": () => expect(heading(page, "Step Down Stream Leader")).toBeVisible(),
      "Show NATS CLI Config": () => expect(heading(page, "NATS CLI Config")).toBeVisible(),
      "Purge Messages": () => expect(heading(page, "Purge Messages?")).toBeVisible(),
      // Not the window's "Create Stream", which has the same keys.
      "Seal Stream": async () => {
        await expect(heading(page, "Seal Stream")).toBeVisible();
        await expect(tab(page, "Create Stream")).toHaveCount(0);
      },
      "Delete Stream": () => expect(heading(page, "Delete the Stream?")).toBeVisible(),
    },
    backToStream,
  );
  expect((await backend.request("GET", streamsPath(connection, "/ORDERS"))).config.sealed).toBeFalsy();

  await explorerEntry(page, "settings").dblclick();
  await expect(page.getByRole("button", { name: "Manage KV Bucket" })).toBeVisible();
  await pressEachShortcut(
    page,
    "Manage KV Bucket",
    {
      "Edit Bucket": () => expect(tab(page, "Edit -> settings")).toBeVisible(),
      "Duplicate Bucket": () => expect(tab(page, "Duplicate settings")).toBeVisible(),
    },
    () => tab(page, /^settings$/).click(),
  );

  await explorerEntry(page, "files").dblclick();
  await expect(page.getByRole("button", { name: "Manage Object Bucket" })).toBeVisible();
  await pressEachShortcut(
    page,
    "Manage Object Bucket",
    {
      "Seal Object Bucket": async () => {
        await expect(heading(page, "Seal Object Bucket?")).toBeVisible();
        await expect(tab(page, "Create Stream")).toHaveCount(0);
      },
      "Delete Object Bucket": () => expect(heading(page, "Delete the Object Bucket?")).toBeVisible(),
    },
    () => closeDialog(page),
  );

  await tab(page, /^ORDERS$/).click();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Consumers", exact: true }).click();
  const consumerRow = page.getByTestId("table-stream_consumers").getByRole("rowgroup").nth(1).getByRole("row").filter({ has: page.getByText("worker", { exact: true }) });
  await consumerRow.click({ position: { x: 120, y: 10 } });
  await expect(tab(page, "worker -> ORDERS")).toBeVisible();
  await expect(page.getByRole("button", { name: "Manage Consumer" })).toBeVisible();
  await pressEachShortcut(page, "Manage Consumer", { "Delete Consumer": () => expect(heading(page, "Delete Consumer")).toBeVisible() }, () => closeDialog(page));
  expect((await backend.request("GET", streamsPath(connection, "/ORDERS/consumers/worker"))).config.name).toBe("worker");
});

test("the server menu's shortcut opens its reload question", async ({ page, backend }) => {
  test.setTimeout(90_000);
  const cluster = await startCluster({ leafNode: false });
  try {
    const connection = await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", cluster.url));
    await openApp(page, connection);
    await explorerEntry(page, "Servers").dblclick();
    const row = page.getByTestId("table-servers_list").getByRole("rowgroup").nth(1).getByRole("row").filter({ hasText: NODE_NAMES[0] });
    await row.click({ position: { x: 5, y: 5 } });
    await expect(tab(page, NODE_NAMES[0])).toBeVisible();
    await expect(page.getByRole("button", { name: "Manage Server" })).toBeEnabled();
    await pressEachShortcut(page, "Manage Server", { "Reload Server Config": () => expect(heading(page, "Reload the Server Config?")).toBeVisible() }, () =>
      closeDialog(page),
    );
  } finally {
    await cluster.stop();
  }
});

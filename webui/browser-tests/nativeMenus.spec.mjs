// The shell's native menus on every page that shows them: a menu's items reach
// the page only until the shell reports the menu closed, so a choice in a later
// menu runs that menu's action alone, never one of an earlier menu.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createStreams, explorerEntry, fillObjectStore, openApp } from "./steps.mjs";

const tab = (page, label) => page.getByTestId("tab").filter({ hasText: label });

async function openConnected(page, backend, nats, streams) {
  const connection = await storeConnection(backend, { name: "menus", url: nats.url });
  await createStreams(backend, connection, streams);
  await openApp(page, connection);
}

test("the tab bar: a second menu's choice closes only around its own tab", async ({ page, backend, nats, shell }) => {
  await openConnected(page, backend, nats, ["alpha", "beta", "gamma"]);
  const open = async (name) => {
    await explorerEntry(page, name).dblclick();
    await expect(tab(page, name)).toBeVisible();
  };
  const tabMenu = (name) => shell.menuAfter(page, () => tab(page, name).click({ button: "right" }));
  await open("alpha");
  await open("beta");
  await (await tabMenu("alpha")).choose("Close Others");
  await expect(tab(page, "beta")).toHaveCount(0);

  await open("beta");
  await open("gamma");
  await (await tabMenu("beta")).choose("Close Others");
  await expect(tab(page, "gamma")).toHaveCount(0);
  await expect(tab(page, "alpha")).toHaveCount(0);
  await expect(tab(page, "beta")).toBeVisible();
});

test("the explorer: a second menu's choice opens only its own entry", async ({ page, backend, nats, shell }) => {
  await openConnected(page, backend, nats, ["alpha", "beta"]);
  const entryMenu = (name) => shell.menuAfter(page, () => explorerEntry(page, name).click({ button: "right" }));
  await (await entryMenu("alpha")).choose("Edit");
  await expect(tab(page, "Edit -> alpha")).toBeVisible();
  // A form's tab asks before it closes once the form shows.
  await expect(page.getByRole("button", { name: "Update Stream" })).toBeVisible();
  await page.getByRole("button", { name: "Close tab Edit -> alpha" }).click();
  await page.getByRole("dialog", { name: "Cancel Stream Creation" }).getByRole("button", { name: "Cancel", exact: true }).click();
  await expect(tab(page, "Edit -> alpha")).toHaveCount(0);

  await (await entryMenu("beta")).choose("Edit");
  await expect(tab(page, "Edit -> beta")).toBeVisible();
  await expect(tab(page, "Edit -> alpha")).toHaveCount(0);
});

test("the object store: a second menu's choice copies only its own object's name", async ({ page, backend, nats, shell }) => {
  await fillObjectStore(nats.url, "docs", 2);
  await openConnected(page, backend, nats, []);
  await explorerEntry(page, "docs").dblclick();
  const tiles = page.getByTestId("os-tile");
  await expect(tiles).toHaveCount(2);
  const copied = () => shell.calls.of("clipboard_write_text").map((c) => c.args.text);
  const objectMenu = (name) => shell.menuAfter(page, () => tiles.filter({ hasText: name }).click({ button: "right" }));

  await (await objectMenu("obj-0000")).choose("Copy selected object name");
  await shell.calls.first("clipboard_write_text", (c) => c.args.text === "obj-0000");
  // A menu closed without a choice ends its items too.
  await (await objectMenu("obj-0001")).dismiss();
  await (await objectMenu("obj-0001")).choose("Copy selected object name");
  await shell.calls.first("clipboard_write_text", (c) => c.args.text === "obj-0001");
  // An earlier menu's item runs in the same turn as the chosen one, before it.
  expect(copied()).toEqual(["obj-0000", "obj-0001"]);
});

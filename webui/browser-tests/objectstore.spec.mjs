// The object-store pages against a real nats-server through the real backend;
// objects are put by the official NATS JavaScript client, file dialogs are the
// fake shell's answers.
import { mkdirSync, mkdtempSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { expect, storeConnection, test } from "./fixtures.mjs";
import { deleteWithCacheClearHeld, explorerEntry, fillObjectStore, openApp, screenshot, screenshotBothThemes, storeTheme, transitionsEnded } from "./steps.mjs";

const tiles = (page) => page.getByTestId("os-tile");
const tileNames = (page) => tiles(page).locator("span.line-clamp-3").allTextContents();

// The shell's menu of a right click on the tile.
const objectMenu = (page, shell, tileName, modifiers = []) =>
  shell.menuAfter(page, () => tiles(page).filter({ hasText: tileName }).click({ button: "right", modifiers }));

async function openStore(page, connection, bucket) {
  await openApp(page, connection);
  await explorerEntry(page, bucket).dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: bucket })).toBeVisible();
}

for (const theme of ["dark", "light"]) {
  test(`450 objects page in as the grid scrolls, download and seal (${theme} theme)`, async ({ page, backend, nats, shell }) => {
    test.setTimeout(90_000);
    await storeTheme(backend, theme);
    await fillObjectStore(nats.url, "photos", 450);
    const connection = await storeConnection(backend, { name: "obj", url: nats.url });
    await openStore(page, connection, "photos");

    await expect(page.getByTestId("os-count")).toHaveText("450 objects");
    const grid = page.getByTestId("os-grid");
    await expect(grid).toHaveAttribute("data-loaded", "200");
    await expect(tiles(page).first()).toHaveText(/obj-0000/);
    await screenshot(page, `objectstore-content-${theme}.png`);
    // Only the rows in view are rendered; reaching the last row loads the next page.
    expect(await tiles(page).count()).toBeLessThan(100);
    const scrollTo = (where) => grid.evaluate((el, to) => el.parentElement.scrollTo(0, to === "end" ? el.scrollHeight : 0), where);
    for (const loaded of ["400", "450"]) {
      await scrollTo("end");
      await expect(grid).toHaveAttribute("data-loaded", loaded);
    }
    await scrollTo("end");
    await expect(tiles(page).last()).toHaveText(/obj-0449/);
    await scrollTo("top");

    // The context menu of two selected objects: download, copy their names, delete.
    const dir = mkdtempSync(path.join(backend.dir, "download-"));
    await shell.setAnswer(page, "dialog_open", dir);
    await tiles(page).filter({ hasText: "obj-0001" }).click();
    await tiles(page).filter({ hasText: "obj-0002" }).click({ modifiers: ["Control"] });
    let menu = await objectMenu(page, shell, "obj-0001");
    expect(menu.labels).toEqual(["Download 2 selected objects", "Copy 2 selected object names", "---", "Delete 2 selected objects"]);
    expect(menu.item("Delete 2 selected objects")).toMatchObject({ disabled: false, shortcut: "CmdOrCtrl+Delete" });
    await menu.choose("Download 2 selected objects");
    const asked = await shell.calls.first("dialog_open", (c) => c.args.title === "Save objects in directory");
    expect(asked.args).toMatchObject({ directory: true, multiple: false, default_path: backend.dir });
    await expect(page.getByTestId("activities-panel")).toBeVisible();
    await expect(page.getByTestId("activity-row").first()).toHaveAttribute("data-result", "SUCCESS");
    expect(readFileSync(path.join(dir, "obj-0002"), "utf8")).toBe("content of obj-0002");
    await page.keyboard.press("Escape");

    await (await objectMenu(page, shell, "obj-0002")).choose("Copy 2 selected object names");
    expect((await shell.calls.first("clipboard_write_text")).args.text).toBe("obj-0001\nobj-0002");

    await (await objectMenu(page, shell, "obj-0001")).choose("Delete 2 selected objects");
    await expect(page.getByText("2 objects will get deleted. This action is irreversible.")).toBeVisible();
    await page.getByRole("dialog").getByRole("button", { name: "Delete objects" }).click();
    await expect(page.getByText(/Finished deleting 2 objects/)).toBeVisible();
    await expect(page.getByTestId("os-count")).toHaveText("448 objects");

    // A right click outside the selection selects only that tile; with Control it adds it.
    await tiles(page).filter({ hasText: "obj-0003" }).click();
    menu = await objectMenu(page, shell, "obj-0004");
    expect(menu.labels[0]).toBe("Download selected object");
    await expect(tiles(page).and(page.locator("[aria-pressed=true]"))).toHaveText([/obj-0004/]);
    menu = await objectMenu(page, shell, "obj-0005", ["Control"]);
    expect(menu.labels[0]).toBe("Download 2 selected objects");

    // Seal: the upload is then refused by the page.
    await page.getByRole("button", { name: "Manage Object Bucket" }).click();
    await page.getByRole("menuitem", { name: /Seal Object Bucket/ }).click();
    await page.getByRole("button", { name: "Seal object bucket" }).click();
    await expect(page.getByText("Object bucket sealed", { exact: true })).toBeVisible();
    await expect(page.getByRole("button", { name: "Upload files" })).toBeDisabled();
    await expect(page.getByRole("button", { name: "Upload folder" })).toBeDisabled();
    menu = await objectMenu(page, shell, "obj-0006");
    expect(menu.item("Delete selected object").disabled).toBe(true);
    await menu.dismiss();
    const uploadsBefore = shell.calls.of("dialog_open").length;
    await page.keyboard.press("u");
    await shell.emit(page, "window://file-drop", { type: "hover", paths: [], label: "main" });
    await expect(page.getByTestId("os-tile").first()).toBeVisible();
    await expect(page.getByTestId("os-drop-overlay")).toHaveCount(0);
    expect(shell.calls.of("dialog_open").length).toBe(uploadsBefore);
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Config & State" }).click();
    await expect(page.getByTestId("info-row").filter({ hasText: "Sealed" })).toContainText("true");
    await screenshot(page, `objectstore-config-${theme}.png`);
  });
}

test("upload files and a folder with progress in the activities panel, and files dropped onto the window", async ({ page, backend, nats, shell }) => {
  test.setTimeout(90_000);
  await fillObjectStore(nats.url, "docs", 1);
  const connection = await storeConnection(backend, { name: "obj", url: nats.url });
  const src = mkdtempSync(path.join(backend.dir, "upload-"));
  writeFileSync(path.join(src, "report.txt"), "x".repeat(300_000));
  mkdirSync(path.join(src, "album", "2024", "march"), { recursive: true });
  mkdirSync(path.join(src, "album", "empty"));
  writeFileSync(path.join(src, "album", "cover.jpg"), "y".repeat(400_000));
  writeFileSync(path.join(src, "album", "2024", "march", "a.txt"), "photo a");
  writeFileSync(path.join(src, "album", "2024", "b.txt"), "photo b");
  await openStore(page, connection, "docs");
  await expect(page.getByTestId("os-count")).toHaveText("1 object");
  const panel = page.getByTestId("activities-panel");
  const rows = panel.getByTestId("activity-row");

  await shell.setAnswer(page, "dialog_open", [path.join(src, "report.txt")]);
  await page.getByRole("button", { name: "Upload files" }).click();
  await expect(panel).toBeVisible();
  await expect(rows.first()).toHaveAttribute("data-result", "SUCCESS");
  await page.keyboard.press("Escape");
  // The end of the upload reloads the objects and the store's size.
  await expect(page.getByTestId("os-count")).toHaveText("2 objects");
  await expect(page.getByTestId("os-stat").first()).toContainText(/\d kB/);

  // A folder: every file below it, named by its path inside the folder.
  await shell.setAnswer(page, "dialog_open", path.join(src, "album"));
  await page.getByRole("button", { name: "Upload folder" }).click();
  expect((await shell.calls.first("dialog_open", (c) => c.args.title === "Upload folder")).args).toMatchObject({ directory: true, multiple: false });
  await expect(panel).toBeVisible();
  await expect(panel.getByText("Upload of 3 files to bucket docs")).toBeVisible();
  await expect(rows.first()).toHaveAttribute("data-result", "SUCCESS");
  await page.keyboard.press("Escape");
  await expect(page.getByTestId("os-count")).toHaveText("5 objects");
  expect(await tileNames(page)).toEqual(["2024/b.txt", "2024/march/a.txt", "cover.jpg", "obj-0000", "report.txt"]);

  // The same folder again asks before it overwrites; "Cancel" sends nothing more, "Upload" goes on.
  await shell.setAnswer(page, "dialog_ask", false);
  await page.getByRole("button", { name: "Upload folder" }).click();
  const question = await shell.calls.first("dialog_ask");
  expect(question.args).toEqual({
    title: "Confirm upload",
    message: "The upload would overwrite 3 existing objects. Do you want to continue?",
    kind: "warning",
    ok_label: "Upload",
    cancel_label: "Cancel",
  });
  await expect(page.getByText("Starting upload...")).toHaveCount(0);
  await shell.setAnswer(page, "dialog_ask", true);
  await page.getByRole("button", { name: "Upload folder" }).click();
  await expect(rows).toHaveCount(3); // the cancelled one started nothing
  await expect(rows.first()).toHaveAttribute("data-result", "SUCCESS");
  await page.keyboard.press("Escape");

  // A folder holding a link that leads out of it is refused with the backend's reason.
  symlinkSync(path.join(src, "report.txt"), path.join(src, "album", "2024", "outside"));
  await page.getByRole("button", { name: "Upload folder" }).click();
  await expect(page.getByText("Upload failed")).toBeVisible();
  await expect(page.getByText(/leads out of the folder/)).toBeVisible();

  // Files dropped onto this window upload; a drop onto another window does not.
  writeFileSync(path.join(src, "dropped.txt"), "dropped");
  writeFileSync(path.join(src, "elsewhere.txt"), "elsewhere");
  await shell.emit(page, "window://file-drop", { type: "hover", paths: [], label: "main" });
  await expect(page.getByTestId("os-drop-overlay")).toHaveText("Drop files to upload");
  await screenshotBothThemes(page, backend, "objectstore-drop", async () => {
    await page.getByTestId("os-drop-overlay").waitFor();
    await transitionsEnded(page);
  });
  await shell.dragFiles(page, [], { cancel: true });
  await expect(page.getByTestId("os-drop-overlay")).toHaveCount(0);
  await shell.dragFiles(page, [path.join(src, "elsewhere.txt")], { label: "second" });
  await shell.dragFiles(page, [path.join(src, "dropped.txt")]);
  await expect(page.getByTestId("os-drop-overlay")).toHaveCount(0);
  await expect(rows).toHaveCount(4);
  await expect(rows.first()).toContainText("Upload of 1 file to bucket docs");
  await expect(rows.first()).toHaveAttribute("data-result", "SUCCESS");
  await page.keyboard.press("Escape");
  await expect(page.getByTestId("os-count")).toHaveText("6 objects");
  expect(await tileNames(page)).not.toContain("elsewhere.txt");
});

test("the sort menu orders the objects by name, size and modification time", async ({ page, backend, nats, shell }) => {
  await fillObjectStore(nats.url, "sorted", 0);
  const connection = await storeConnection(backend, { name: "obj", url: nats.url });
  const src = mkdtempSync(path.join(backend.dir, "sort-"));
  const files = [
    ["b-big.txt", 3000],
    ["a-small.txt", 10],
    ["c-mid.txt", 500],
  ];
  for (const [name, size] of files) writeFileSync(path.join(src, name), "z".repeat(size));
  await openStore(page, connection, "sorted");
  // One upload puts them one after the other, so their modification times follow the list.
  await shell.setAnswer(page, "dialog_open", files.map(([name]) => path.join(src, name)));
  await page.getByRole("button", { name: "Upload files" }).click();
  await expect(page.getByTestId("activity-row").first()).toHaveAttribute("data-result", "SUCCESS");
  await page.keyboard.press("Escape");
  await expect(page.getByTestId("os-count")).toHaveText("3 objects");

  const sortButton = page.getByTestId("os-sort");
  const sortMenu = page.getByRole("menu", { name: "Sort by" });
  await expect(sortButton).toHaveText("↑ Name");
  expect(await tileNames(page)).toEqual(["a-small.txt", "b-big.txt", "c-mid.txt"]);
  await screenshotBothThemes(page, backend, "objectstore-sort-menu", async () => {
    if (!(await sortMenu.isVisible())) await sortButton.click();
    await expect(sortMenu.getByRole("menuitemradio", { name: /Name/ })).toHaveAttribute("aria-checked", "true");
    await transitionsEnded(page);
  });
  await page.keyboard.press("Escape");

  const cases = [
    // [entry, direction button or none, button text, order]
    ["Size", "descending", "↓ Size", ["b-big.txt", "c-mid.txt", "a-small.txt"]],
    ["Size", undefined, "↑ Size", ["a-small.txt", "c-mid.txt", "b-big.txt"]],
    ["Last Modfied", "descending", "↓ Last Modfied", ["c-mid.txt", "a-small.txt", "b-big.txt"]],
    ["Last Modfied", "ascending", "↑ Last Modfied", ["b-big.txt", "a-small.txt", "c-mid.txt"]],
    ["Name", "descending", "↓ Name", ["c-mid.txt", "b-big.txt", "a-small.txt"]],
    ["Name", undefined, "↑ Name", ["a-small.txt", "b-big.txt", "c-mid.txt"]],
  ];
  for (const [entry, direction, label, order] of cases) {
    await sortButton.click();
    const item = sortMenu.getByRole("menuitemradio", { name: new RegExp(`^${entry}`) });
    if (direction) await item.getByRole("button", { name: `${entry} ${direction}` }).click();
    else await item.click({ position: { x: 30, y: 10 } });
    await expect(sortMenu).toHaveCount(0);
    await expect(sortButton).toHaveText(label);
    await expect.poll(() => tileNames(page)).toEqual(order);
  }
  await sortButton.click();
  await expect(sortMenu.getByRole("menuitemradio", { name: /^Name/ }).getByRole("button", { name: "Name ascending" })).toHaveAttribute("aria-pressed", "true");
  await expect(sortMenu.getByRole("menuitemradio", { name: /^Size/ })).toHaveAttribute("aria-checked", "false");
});

test("deleting a store closes the dialog and the tab at once, and nothing asks for the store again", async ({ page, backend, nats }) => {
  await fillObjectStore(nats.url, "doomed", 3);
  const connection = await storeConnection(backend, { name: "obj", url: nats.url });
  await openStore(page, connection, "doomed");
  await expect(page.getByTestId("os-count")).toHaveText("3 objects");

  // The backend's cache clear that follows the delete is held back: neither the
  // dialog nor the tab waits for it. Once it is through, the explorer's list follows.
  const askedAgain = await deleteWithCacheClearHeld(page, {
    manage: "Manage Object Bucket",
    menuItem: "Delete Object Bucket",
    confirm: "Delete Object Bucket",
    deletedPath: "/object_stores/doomed",
    toast: "Object bucket deleted",
    tab: "doomed",
    watched: /\/(object_stores|streams)\/(OBJ_)?doomed\b/,
  });
  await expect(explorerEntry(page, "doomed")).toHaveCount(0);
  expect(askedAgain).toEqual([]);
});

// Two windows of one store. This window's upload of a.txt and b.txt asks before
// it overwrites a.txt; while the question is open, the other window uploads its
// own b.txt. At this window's yes the upload is planned again and asks about
// b.txt before it overwrites it.
for (const [yes, outcome] of [
  [false, "the other window's objects stay"],
  [true, "this window's files replace both"],
]) {
  test(`an object the other window uploads while the overwrite question is open is asked about again; ${yes ? "yes" : "no"}: ${outcome}`, async ({ page, context, backend, nats, shell }) => {
    await fillObjectStore(nats.url, "docs", 0);
    const connection = await storeConnection(backend, { name: "obj", url: nats.url });
    const objectsPath = `/api/connections/${encodeURIComponent(connection.id)}/object_stores/docs/objects`;
    const sizes = async () => Object.fromEntries(((await backend.request("GET", objectsPath)).items ?? []).map((o) => [o.name, Number(o.size)]));
    const files = (owner, size) => {
      const dir = mkdtempSync(path.join(backend.dir, `${owner}-`));
      return ["a.txt", "b.txt"].map((name) => (writeFileSync(path.join(dir, name), "x".repeat(size)), path.join(dir, name)));
    };
    const [mineA, mineB] = files("mine", 10);
    const [theirsA, theirsB] = files("theirs", 3);
    const other = await context.newPage();
    await openStore(other, connection, "docs");
    const upload = async (window, paths) => {
      await shell.setAnswer(window, "dialog_open", paths);
      await window.getByRole("button", { name: "Upload files" }).click();
    };
    await upload(other, [theirsA]);
    await expect.poll(sizes).toEqual({ "a.txt": 3 });

    await openStore(page, connection, "docs");
    const uploads = [];
    page.on("request", (r) => r.url().includes("/object_stores/docs/upload") && uploads.push(new URL(r.url()).searchParams.get("confirm")));
    await shell.holdAnswers(page, "dialog_ask");
    await upload(page, [mineA, mineB]);
    expect((await shell.calls.first("dialog_ask")).args.message).toBe("The upload would overwrite 1 existing object. Do you want to continue?");
    await upload(other, [theirsB]);
    await expect.poll(sizes).toEqual({ "a.txt": 3, "b.txt": 3 });

    await shell.setAnswer(page, "dialog_ask", yes);
    await shell.answerHeld(page, "dialog_ask", true);
    await expect.poll(() => shell.calls.of("dialog_ask").length).toBe(2);
    expect(shell.calls.of("dialog_ask")[1].args).toEqual({
      title: "Confirm upload",
      message: "Since you were asked, 1 more object would be overwritten: b.txt. The upload would overwrite 2 existing objects. Do you want to continue?",
      kind: "warning",
      ok_label: "Upload",
      cancel_label: "Cancel",
    });
    if (yes) {
      await expect.poll(sizes).toEqual({ "a.txt": 10, "b.txt": 10 });
      expect(uploads).toEqual(["false", "false", "false", "true"]);
    } else {
      await page.evaluate(() => undefined);
      expect(uploads).toEqual(["false", "false"]);
      expect(await sizes()).toEqual({ "a.txt": 3, "b.txt": 3 });
    }
  });
}

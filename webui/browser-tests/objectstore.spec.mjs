// The object-store pages against a real nats-server through the real backend;
// objects are put by the official NATS JavaScript client, file dialogs are the
// fake shell's answers.
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { expect, storeConnection, test } from "./fixtures.mjs";
import { NATS_PASSWORD, NATS_USER } from "./processes.mjs";
import { explorerEntry, openApp, screenshot, storeTheme } from "./steps.mjs";

const peerScript = path.join(path.dirname(fileURLToPath(import.meta.url)), "peers/objects.mjs");
const fillStore = (url, bucket, count) => promisify(execFile)(process.execPath, [peerScript, url, NATS_USER, NATS_PASSWORD, bucket, String(count)]);

const tiles = (page) => page.getByTestId("os-tile");

async function openStore(page, connection, bucket) {
  await openApp(page, connection);
  await explorerEntry(page, bucket).dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: bucket })).toBeVisible();
}

for (const theme of ["dark", "light"]) {
  test(`450 objects page in as the grid scrolls, download and seal (${theme} theme)`, async ({ page, backend, nats, shell }) => {
    test.setTimeout(90_000);
    await storeTheme(backend, theme);
    await fillStore(nats.url, "photos", 450);
    const connection = await storeConnection(backend, { name: "obj", url: nats.url });
    await openStore(page, connection, "photos");

    await expect(page.getByTestId("os-count")).toHaveText("450 objects");
    await expect(tiles(page)).toHaveCount(200);
    await screenshot(page, `objectstore-content-${theme}.png`);
    for (const loaded of [400, 450]) {
      await tiles(page).last().scrollIntoViewIfNeeded();
      await expect(tiles(page)).toHaveCount(loaded);
    }

    // Download two selected objects into a folder the dialog answers.
    const dir = mkdtempSync(path.join(backend.dir, "download-"));
    await shell.setAnswer(page, "dialog_open", dir);
    await tiles(page).filter({ hasText: "obj-0001" }).click();
    await tiles(page).filter({ hasText: "obj-0002" }).click({ modifiers: ["Control"] });
    await page.getByRole("button", { name: "Download 2 selected objects" }).click();
    await expect(page.getByTestId("activities-panel")).toBeVisible();
    await expect(page.getByTestId("activity-row").first()).toHaveAttribute("data-result", "SUCCESS");
    expect(readFileSync(path.join(dir, "obj-0002"), "utf8")).toBe("content of obj-0002");
    await page.keyboard.press("Escape");

    // Delete the two selected objects.
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await expect(page.getByText("2 objects will get deleted. This action is irreversible.")).toBeVisible();
    await page.getByRole("dialog").getByRole("button", { name: "Delete objects" }).click();
    await expect(page.getByText(/Finished deleting 2 objects/)).toBeVisible();
    await expect(page.getByTestId("os-count")).toHaveText("448 objects");

    // Seal: the upload is then refused by the page.
    await page.getByRole("button", { name: "Manage Object Bucket" }).click();
    await page.getByRole("menuitem", { name: /Seal Object Bucket/ }).click();
    await page.getByRole("button", { name: "Seal object bucket" }).click();
    await expect(page.getByText("Object bucket sealed", { exact: true })).toBeVisible();
    await expect(page.getByRole("button", { name: "Upload files" })).toBeDisabled();
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Config & State" }).click();
    await expect(page.getByTestId("info-row").filter({ hasText: "Sealed" })).toContainText("true");
    await screenshot(page, `objectstore-config-${theme}.png`);
  });
}

test("upload files with progress in the activities panel; a folder is refused with the backend's error", async ({ page, backend, nats, shell }) => {
  await fillStore(nats.url, "docs", 1);
  const connection = await storeConnection(backend, { name: "obj", url: nats.url });
  const src = mkdtempSync(path.join(backend.dir, "upload-"));
  writeFileSync(path.join(src, "report.txt"), "x".repeat(300_000));
  mkdirSync(path.join(src, "album"));
  for (const n of ["a.txt", "b.txt"]) writeFileSync(path.join(src, "album", n), `photo ${n}`);
  await openStore(page, connection, "docs");
  await expect(page.getByTestId("os-count")).toHaveText("1 object");

  await shell.setAnswer(page, "dialog_open", [path.join(src, "report.txt"), path.join(src, "album", "a.txt"), path.join(src, "album", "b.txt")]);
  await page.getByRole("button", { name: "Upload files" }).click();
  const panel = page.getByTestId("activities-panel");
  await expect(panel).toBeVisible();
  await expect(panel.getByTestId("activity-row").first()).toHaveAttribute("data-result", "SUCCESS");
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: /Refresh/ }).first().click();
  await expect(page.getByTestId("os-count")).toHaveText("4 objects");

  await shell.setAnswer(page, "dialog_open", [path.join(src, "album")]);
  await page.getByRole("button", { name: "Upload files" }).click();
  await expect(page.getByText("Upload failed")).toBeVisible();
  await expect(page.getByText(/Is a directory/)).toBeVisible();
});

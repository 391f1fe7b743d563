// What a user does in the UI, shared by the browser tests.
import { execFile } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { expect } from "@playwright/test";
import { artifactsDir, NATS_PASSWORD, NATS_USER } from "./processes.mjs";

// A screenshot of the page, or of one element when given a locator.
export const screenshot = (pageOrLocator, name) => pageOrLocator.screenshot({ path: path.join(artifactsDir, name) });

// Opens the app, on a connection when one is given, and waits until it is usable.
export async function openApp(page, connection) {
  await page.goto(connection ? `/?connectionID=${encodeURIComponent(connection.id)}` : "/");
  await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
  if (connection) await expectConnected(page);
}

export async function expectConnected(page) {
  await expect(page.getByTestId("switcher-status")).toContainText("127.0.0.1");
  await expect(page.getByTestId("status-dot")).toHaveAttribute("data-state", "connected");
  await expect(page.getByTestId("workspace")).toBeVisible();
}

export async function openNewConnectionForm(page) {
  await page.getByRole("button", { name: "Create Connection" }).first().click();
  await page.getByTestId("manage-dialog").getByRole("button", { name: "Create Connection" }).first().click();
  await expect(page.getByTestId("connection-form")).toBeVisible();
}

export const submitConnectionForm = (page, action = "Create Connection") =>
  page.getByTestId("connection-form").getByRole("button", { name: action }).click();

// Fills the form of a new connection with URL, user and password.
export async function fillUserPasswordConnection(page, { name, url, password }) {
  await page.locator("#name").fill(name);
  await page.getByLabel("Standard").first().check();
  await page.locator("#workConnection-url").fill(url);
  await page.getByLabel("Username/Password").first().check();
  await page.locator("#workConnection-username").fill(NATS_USER);
  await page.locator("#workConnection-password").fill(password);
}

export async function openManageOn(page, name) {
  await page.getByRole("button", { name: "Manage Connections" }).click();
  await page.getByTestId("manage-entry").filter({ hasText: name }).click();
  await expect(page.getByTestId("manage-heading")).toHaveText(name);
}

export async function closeManageDialog(page) {
  await page.getByTestId("manage-dialog").locator("xpath=..").getByRole("button", { name: "Close" }).last().click();
  await expect(page.getByTestId("manage-dialog")).toHaveCount(0);
}

// The explorer entry with the given label.
export const explorerEntry = (page, label) => page.getByTestId("explorer-entry").filter({ has: page.getByText(label, { exact: true }) });

// Opens the account page from the explorer next to the dashboard and splits it
// into a second area.
export async function splitAccountInfoRight(page) {
  await explorerEntry(page, "Account").dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: "Account" })).toBeVisible();
  await page.getByRole("button", { name: "Split pane" }).click();
  await page.getByRole("button", { name: "Split right" }).click();
  await expect(page.getByTestId("tab-slot")).toHaveCount(2);
}

// Stores the theme the page applies once it has read its settings.
export const storeTheme = (backend, theme) => backend.request("PUT", "/api/ui-settings/global/theme", { value: theme });

// The mean relative luminance (0 black to 1 white) of what the locator's element
// shows, read from a screenshot the page itself decodes.
export async function meanLuminance(page, locator) {
  const png = (await locator.screenshot()).toString("base64");
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    for (let i = 0; i < pixels.length; i += 4) sum += (0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2]) / 255;
    return sum / (pixels.length / 4);
  }, png);
}

// Resolves once the renders React has already scheduled have run: it schedules
// them through a message channel, so one more message through a channel comes
// after them.
export const afterScheduledRenders = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(null);
      }),
  );

// Creates streams (memory storage) through the backend, a few requests at a
// time, once the connection is live: a connect that fails fails the set-up
// with the connect's own answer.
export async function createStreams(backend, connection, names, { concurrency = 16, storage = "memory" } = {}) {
  await backend.request("PUT", `/api/connections/${encodeURIComponent(connection.id)}/connect`);
  const queue = [...names];
  const worker = async () => {
    for (let name = queue.shift(); name !== undefined; name = queue.shift()) {
      await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
        name,
        subjects: [`${name}.>`],
        storage,
        num_replicas: 1,
      });
    }
  };
  await Promise.all(Array.from({ length: concurrency }, worker));
}

// An object store is the stream "OBJ_" + name with the object-store subjects.
export function createObjectStore(backend, connection, name) {
  return backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
    name: `OBJ_${name}`,
    subjects: [`$O.${name}.C.>`, `$O.${name}.M.>`],
    storage: "file",
    num_replicas: 1,
    allow_rollup_hdrs: true,
    allow_direct: true,
    discard: "new",
  });
}

// An object store filled with `count` small objects by the official NATS
// JavaScript client: object i is named "obj-" + i padded to 4 digits.
const objectsPeer = path.join(path.dirname(fileURLToPath(import.meta.url)), "peers/objects.mjs");
export const fillObjectStore = (url, bucket, count) =>
  promisify(execFile)(process.execPath, [objectsPeer, url, NATS_USER, NATS_PASSWORD, bucket, String(count)]);

// A key-value bucket made through the backend.
export function createKvBucket(backend, connection, name) {
  return backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/kv_buckets`, { bucket: name, storage: "memory" });
}

// Resolves once no CSS transition runs, such as the colour fade of a theme
// switch. A transition cut short by the next one counts as ended.
export const transitionsEnded = (page) =>
  page.waitForFunction(() => !document.getAnimations().some((a) => a instanceof CSSTransition));

// A screenshot in each theme: `show` brings the page to what is shot, after the
// theme is switched with the top bar's toggle (which stores it). No reload:
// a reload could come before the workspace's last change was saved.
export async function screenshotBothThemes(page, backend, name, show) {
  for (const theme of ["dark", "light"]) {
    const isDark = () => page.evaluate(() => document.body.classList.contains("dark"));
    if ((await isDark()) !== (theme === "dark")) {
      // What the first `show` opened (a dialog, a palette) closes first.
      for (let i = 0; i < 3 && (await page.getByRole("dialog").count()) > 0; i++) await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Toggle Theme" }).click();
    }
    await expect.poll(isDark).toBe(theme === "dark");
    const target = await show();
    await screenshot(target ?? page, `${name}-${theme}.png`);
  }
}

const intersects = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const inside = (a, b) => a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;

// Every one of `items` lies whole inside `area` and under none of `overlays`
// (a diagram's fitted view against its controls and legend).
export async function expectClearOf(area, items, overlays) {
  const areaBox = await area.boundingBox();
  const covers = (await Promise.all(overlays.map((o) => o.boundingBox()))).filter(Boolean);
  for (const item of await items.all()) {
    const box = await item.boundingBox();
    expect(inside(box, areaBox), `${await item.textContent()} inside the view`).toBe(true);
    for (const cover of covers) expect(intersects(box, cover), `${await item.textContent()} clear of what lies over the view`).toBe(false);
  }
}

// The requests (method and URL) to addresses matching pattern that the page
// sends once after() has become true; the list fills as they are sent.
export function requestsAfter(page, pattern, after) {
  const seen = [];
  page.on("request", (r) => {
    if (after() && pattern.test(r.url())) seen.push(`${r.method()} ${r.url()}`);
  });
  return seen;
}

// Deletes what the open tab shows through its Manage menu while the backend's
// cache clear that follows the delete is held back: the dialog and the tab must
// close on the delete's own answer. Then lets the clear through and waits for
// it. Answers the requests to addresses matching `watched` sent after the
// delete was answered (the list fills as they are sent).
export async function deleteWithCacheClearHeld(page, { manage, menuItem, confirm, deletedPath, toast, tab, watched }) {
  let releaseClear;
  const clearHeld = new Promise((resolve) => (releaseClear = resolve));
  await page.route(/\/api\/cache\/clear/, async (route) => {
    await clearHeld;
    await route.continue();
  });
  const isDelete = (r) => r.request().method() === "DELETE" && r.url().includes(deletedPath);
  let deleteAnswered = false;
  page.on("response", (r) => {
    if (isDelete(r)) deleteAnswered = true;
  });
  const askedAgain = requestsAfter(page, watched, () => deleteAnswered);

  await page.getByRole("button", { name: manage }).click();
  await page.getByRole("menuitem", { name: menuItem }).click();
  const deleted = page.waitForResponse(isDelete);
  await page.getByRole("dialog").getByRole("button", { name: confirm }).click();
  expect((await deleted).ok()).toBe(true);
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(page.getByText(toast)).toBeVisible();
  await expect(page.getByTestId("tab").filter({ hasText: tab })).toHaveCount(0);

  const cleared = page.waitForResponse((r) => r.url().includes("/api/cache/clear"));
  releaseClear();
  await cleared;
  return askedAgain;
}

// Creating, editing, connecting and deleting connections against a real
// nats-server through the real backend.
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { connectionBody, expect, storeConnection, test } from "./fixtures.mjs";
import { NATS_PASSWORD, NATS_USER } from "./processes.mjs";
import {
  afterScheduledRenders,
  closeManageDialog,
  expectConnected,
  fillUserPasswordConnection,
  meanLuminance,
  openApp,
  openManageOn,
  openNewConnectionForm,
  screenshot,
  screenshotBothThemes,
  storeTheme,
  submitConnectionForm,
} from "./steps.mjs";

test.describe("connecting", () => {
  test("creates a connection with user and password and connects to it", async ({ page, nats, shell }) => {
    await openApp(page);
    await openNewConnectionForm(page);
    await fillUserPasswordConnection(page, { name: "Local NATS", url: nats.url, password: NATS_PASSWORD });
    await screenshot(page, "connection-form-new.png");
    await submitConnectionForm(page);
    await expect(page.getByText("Connection created").first()).toBeVisible();
    await expect(page.getByTestId("manage-heading")).toHaveText("Local NATS");
    await screenshot(page, "connection-form.png");

    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await expect(page.getByTestId("manage-dialog")).toHaveCount(0);
    await expectConnected(page);
    await shell.calls.first("window_set_title", (c) => c.args.title === "Local NATS - Zorv");
    await expect(page).toHaveURL(/[?&]connectionID=/);
    await expect(page.getByTestId("tab").filter({ hasText: "Dashboard" })).toBeVisible();
    await screenshot(page, "workspace.png");
  });

  test("a wrong password shows the connect error", async ({ page, backend, nats }) => {
    const good = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await storeConnection(backend, { name: "Wrong Password", url: nats.url, password: "not-the-password" });
    await openApp(page, good);
    await openManageOn(page, "Wrong Password");
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    // This window already shows a connection: the open-in question comes first.
    await page.getByRole("button", { name: "Current window" }).click();
    const error = page.getByTestId("connect-error");
    await expect(error).toBeVisible();
    await expect(page.getByText("Connection Failed")).toBeVisible();
    await expect(page.getByText("Work Connection:")).toBeVisible();
    await expect(error).toContainText("Not connected");
    await expect(error).toContainText(/author/i);
  });

  // Two ways of asking for the connection again once its password is fixed.
  const connectAgain = {
    "the manage dialog's Connect": async (page) => page.getByRole("button", { name: "Connect", exact: true }).click(),
    "the switcher's entry": async (page) => {
      await closeManageDialog(page);
      await page.getByTestId("connection-switcher").getByRole("button").first().click();
      await page.getByTestId("switcher-entry").filter({ hasText: "Fixed Later" }).click();
    },
  };
  for (const [way, connect] of Object.entries(connectAgain)) {
    test(`after a failed connect, ${way} tries again with the fixed password`, async ({ page, backend, nats }) => {
      await storeConnection(backend, { name: "Fixed Later", url: nats.url, password: "not-the-password" });
      await openApp(page);
      await openManageOn(page, "Fixed Later");
      await page.getByRole("button", { name: "Connect", exact: true }).click();
      await expect(page.getByTestId("connect-error")).toContainText(/author/i);

      await openManageOn(page, "Fixed Later");
      await page.locator("#workConnection-password").fill(NATS_PASSWORD);
      await submitConnectionForm(page, "Save Connection");
      await expect(page.getByText("Connection updated").first()).toBeVisible();
      const attempt = page.waitForRequest((r) => r.method() === "PUT" && /\/connect$/.test(new URL(r.url()).pathname));
      await connect(page);
      await attempt;
      await expectConnected(page);
      await expect(page.getByTestId("connect-error")).toHaveCount(0);
    });
  }

  test("the switcher's search is used with the keyboard", async ({ page, backend, nats }) => {
    for (const name of ["Alpha NATS", "Beta NATS", "Gamma"]) await storeConnection(backend, { name, url: nats.url });
    await openApp(page);
    await page.keyboard.press("Control+o");
    const search = page.getByPlaceholder("Search connections...");
    await expect(search).toBeFocused();
    await search.fill("NATS");
    const entries = page.getByTestId("switcher-entry");
    await expect(entries).toHaveCount(2);
    const highlighted = page.locator('[data-testid="switcher-entry"][data-highlighted]');
    await expect(highlighted).toHaveCount(1);
    const first = await entries.nth(0).getByText(/NATS$/).textContent();
    const second = await entries.nth(1).getByText(/NATS$/).textContent();
    await expect(highlighted).toContainText(first);
    await page.keyboard.press("ArrowDown");
    await expect(highlighted).toContainText(second);
    // Moving past the last match comes back to the first, and up again to the last.
    await page.keyboard.press("ArrowDown");
    await expect(highlighted).toContainText(first);
    await page.keyboard.press("ArrowUp");
    await expect(highlighted).toContainText(second);
    await page.keyboard.press("Enter");
    await expectConnected(page);
    await expect(page.getByTestId("switcher-name")).toHaveText(second);
  });

  test("the empty workspace and the invalid-connection dialog spell their labels right", async ({ page, backend, nats }) => {
    // A connection by a context file turns invalid when the file goes away.
    const contextFile = path.join(backend.dir, "gone-context.json");
    writeFileSync(contextFile, JSON.stringify({ url: nats.url, user: NATS_USER, password: NATS_PASSWORD }));
    const body = connectionBody({ name: "Broken", url: nats.url });
    body.work_connection = { ...body.work_connection, context_connection: true, context_file_path: contextFile, url: "" };
    await backend.request("POST", "/api/connections", body);
    rmSync(contextFile);
    await openApp(page);
    await expect(page.getByTestId("empty-workspace").getByText("Manage Connections", { exact: true })).toBeVisible();
    await page.getByTestId("connection-switcher").getByRole("button").first().click();
    await page.getByTestId("switcher-entry").filter({ hasText: "Broken" }).click();
    await expect(page.getByRole("dialog", { name: "Invalid Connection" })).toContainText(
      "Broken has an invalid connection configuration.",
    );
  });

  test("editing a connection keeps its stored password", async ({ page, backend, nats, shell }) => {
    await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await openApp(page);
    await openManageOn(page, "Local NATS");
    const password = page.locator("#workConnection-password");
    await expect(password).toHaveValue("");
    await expect(password).toHaveAttribute("placeholder", /stored/);
    await page.locator("#name").fill("Local NATS edited");
    await submitConnectionForm(page, "Save Connection");
    await expect(page.getByText("Connection updated").first()).toBeVisible();
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await expectConnected(page);
    await shell.calls.first("window_set_title", (c) => c.args.title === "Local NATS edited - Zorv");
  });

  test("opens another connection in a new window when asked", async ({ page, backend, nats, shell }) => {
    const shown = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    const other = await storeConnection(backend, { name: "Other NATS", url: nats.url });
    await openApp(page, shown);
    await page.getByTestId("connection-switcher").getByRole("button").first().click();
    await page.getByTestId("switcher-entry").filter({ hasText: "Other NATS" }).click();
    await expect(page.getByText("In which window do you want to open the following connection?")).toBeVisible();
    await page.getByRole("button", { name: "New window" }).click();
    const created = await shell.calls.first("window_create");
    expect(created.args).toEqual({
      label: other.id,
      url: `/?connectionID=${other.id}`,
      title: "Other NATS - Zorv",
      width: 1200,
      height: 768,
    });
    // This window stays on its connection.
    await expect(page.getByTestId("switcher-name")).toHaveText("Local NATS");
  });
});

// The saves the page sends, as method and connection name: the POST of a new
// connection, the PUT of a stored one.
function recordSaves(page) {
  const saves = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    const save = (r.method() === "POST" && path === "/api/connections") || (r.method() === "PUT" && /^\/api\/connections\/[^/]+$/.test(path));
    if (save) saves.push(`${r.method()} ${r.postDataJSON().name}`);
  });
  return saves;
}

test.describe("managing", () => {
  const enterTwice = {
    "a new connection": {
      open: async (page, { nats }) => {
        await openNewConnectionForm(page);
        await fillUserPasswordConnection(page, { name: "Local NATS", url: nats.url, password: NATS_PASSWORD });
      },
      firstSave: "POST Local NATS",
    },
    "a stored connection": {
      open: async (page, { backend, nats }) => {
        await storeConnection(backend, { name: "Local", url: nats.url });
        await openManageOn(page, "Local");
        await page.locator("#name").fill("Local NATS");
      },
      firstSave: "PUT Local NATS",
    },
  };
  for (const [what, { open, firstSave }] of Object.entries(enterTwice)) {
    test(`Enter pressed twice in the Name field of ${what} saves it once`, async ({ page, backend, nats }) => {
      await openApp(page);
      await open(page, { backend, nats });
      const saves = recordSaves(page);
      const name = page.locator("#name");
      const firstForm = await name.elementHandle();
      await name.press("Enter");
      // The second Enter reaches the form shown again after the save, with its
      // Name field focused.
      await page.waitForFunction((field) => !field.isConnected, firstForm);
      await expect(name).toBeFocused();
      await expect(name).toHaveValue("Local NATS");
      await name.press("Enter");

      // A change saved afterwards is the second save sent.
      await name.fill("Renamed");
      const saved = page.waitForResponse((r) => r.request().method() === "PUT" && /^\/api\/connections\/[^/]+$/.test(new URL(r.url()).pathname));
      await name.press("Enter");
      expect((await saved).ok()).toBe(true);
      expect(saves).toEqual([firstSave, "PUT Renamed"]);
      expect((await backend.request("GET", "/api/connections")).map((c) => c.name)).toEqual(["Renamed"]);
    });
  }

  test("deletes a connection", async ({ page, backend, nats }) => {
    await storeConnection(backend, { name: "Doomed", url: nats.url });
    await openApp(page);
    await openManageOn(page, "Doomed");
    await page.getByRole("button", { name: "Delete" }).click();
    await expect(page.getByText("Connection deleted").first()).toBeVisible();
    await expect(page.getByTestId("manage-entry").filter({ hasText: "Doomed" })).toHaveCount(0);
    await closeManageDialog(page);
    expect(await backend.request("GET", "/api/connections")).toEqual([]);
  });

  test("submitting from another tab shows the General tab and focuses the first field in error", async ({ page, backend, nats }) => {
    await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await openApp(page);
    await openManageOn(page, "Local NATS");
    await page.locator("#workConnection-url").fill("");
    for (const tab of ["Streams", "KV"]) {
      await page.getByRole("tab", { name: tab }).click();
      await submitConnectionForm(page, "Save Connection");
      await expect(page.getByRole("tab", { name: "General" })).toHaveAttribute("aria-selected", "true");
      await expect(page.locator("#workConnection-url")).toBeFocused();
      await expect(page.getByText("URL is required when not using context connection")).toBeVisible();
    }
    await page.getByRole("button", { name: "Create Connection" }).first().click();
    await page.getByTestId("manage-dialog").getByRole("button", { name: "Create Connection" }).first().click();
    // A new connection's first error is its name.
    await page.getByRole("tab", { name: "Streams" }).click();
    await submitConnectionForm(page);
    await expect(page.locator("#name")).toBeFocused();
  });

  test("checks a context file path and refuses to submit an invalid one", async ({ page, backend }) => {
    const creates = [];
    page.on("request", (r) => {
      if (r.method() === "POST" && new URL(r.url()).pathname === "/api/connections") creates.push(r.postDataJSON());
    });
    // The backend's answer to the path check is held back, so the form is
    // submitted while the check is certainly still pending.
    let answerCheck;
    const checkAnswered = new Promise((resolve) => (answerCheck = resolve));
    await page.route("**/api/validate-context-file", async (route) => {
      await checkAnswered;
      await route.continue();
    });
    const checked = page.waitForRequest("**/api/validate-context-file");

    await openApp(page);
    await openNewConnectionForm(page);
    await page.locator("#name").fill("By File");
    // No context is found here: the form starts on Standard.
    await expect(page.getByLabel("Standard").first()).toBeChecked();
    await page.getByLabel("NATS CLI Context").first().check();
    await page.getByLabel("File Path").first().check();
    await page.locator("#workConnection-context-file").fill("/nonexistent/context.json");
    await submitConnectionForm(page);
    await checked;
    answerCheck();
    await expect(page.getByText("Invalid context file path:")).toBeVisible();
    // Once the check has answered, submitting again is refused as well.
    await submitConnectionForm(page);
    await expect(page.getByText("Invalid context file path:")).toBeVisible();

    expect(creates).toEqual([]);
    expect(await backend.request("GET", "/api/connections")).toEqual([]);
    await closeManageDialog(page);
  });
});

test.describe("new connection", () => {
  test("starts on Standard when no NATS CLI context was found", async ({ page, backend }) => {
    const discovered = page.waitForResponse((r) => new URL(r.url()).pathname === "/api/discovered-contexts");
    await openApp(page);
    await openNewConnectionForm(page);
    expect(await (await discovered).json()).toEqual([]);
    await expect(page.getByLabel("Standard").first()).toBeChecked();
    await expect(page.locator("#workConnection-url")).toBeVisible();
    await expect(page.getByText("No contexts discovered")).toHaveCount(0);
    await screenshotBothThemes(page, backend, "connection-form-new", async () => {
      if ((await page.getByTestId("connection-form").count()) === 0) await openNewConnectionForm(page);
      await expect(page.getByLabel("Standard").first()).toBeChecked();
      return page.getByTestId("manage-dialog");
    });
  });
});

test.describe("connection status in the top bar", () => {
  test("keeps its width while the reconnect dots cycle", async ({ page, backend, nats }) => {
    const shown = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    // The page's clock, stopped once the connection is lost, steps the dots.
    await page.clock.install();
    await openApp(page, shown);
    await nats.stop();
    const status = page.getByTestId("switcher-status");
    await expect(status).toContainText("Connection lost. Trying to reconnect");
    await page.clock.pauseAt(Date.now() + 5_000);
    const disconnect = page.getByRole("button", { name: "Disconnect" });
    const seen = new Map();
    for (let step = 0; step < 4; step++) {
      await page.clock.runFor(500);
      await afterScheduledRenders(page);
      const text = await status.evaluate((e) => e.innerText);
      seen.set(text, [(await status.boundingBox()).width, (await disconnect.boundingBox()).x]);
    }
    expect(seen.size).toBe(4);
    expect(new Set([...seen.values()].map(([width]) => width)).size).toBe(1);
    expect(new Set([...seen.values()].map(([, x]) => x)).size).toBe(1);
    await screenshot(page.getByRole("banner"), "top-bar-reconnecting.png");
  });
});

test.describe("dark theme", () => {
  test("radio buttons and checkboxes take the theme's colours", async ({ page, backend }) => {
    await storeTheme(backend, "dark");
    await openApp(page);
    await expect(page.locator("body")).toHaveClass(/\bdark\b/);
    await openNewConnectionForm(page);
    await page.getByLabel("Standard").first().check();
    await page.locator("#workConnection-url").fill("nats://127.0.0.1:4222");
    const unselected = [page.getByLabel("NATS CLI Context").first(), page.getByLabel("Token").first(), page.locator("#sysAvailable")];
    for (const control of unselected) {
      await expect(control).not.toBeChecked();
      expect(await meanLuminance(page, control)).toBeLessThan(0.4);
    }
    await page.locator("#sysAvailable").check();
    await screenshot(page, "connection-form-dark.png");
    await page.getByRole("tab", { name: "Streams" }).click();
    expect(await meanLuminance(page, page.getByLabel("History Mode"))).toBeLessThan(0.4);
  });

  test("in the light theme they stay light", async ({ page, backend }) => {
    await storeTheme(backend, "light");
    await openApp(page);
    await expect(page.locator("body")).not.toHaveClass(/\bdark\b/);
    await openNewConnectionForm(page);
    await expect(page.getByLabel("Standard").first()).toBeChecked();
    expect(await meanLuminance(page, page.getByLabel("NATS CLI Context").first())).toBeGreaterThan(0.6);
    expect(await meanLuminance(page, page.locator("#sysAvailable"))).toBeGreaterThan(0.6);
  });
});

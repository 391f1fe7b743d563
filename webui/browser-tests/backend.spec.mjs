// The page and its backend: the token, the start, and a backend that goes away.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { afterScheduledRenders, explorerEntry, openApp, screenshot } from "./steps.mjs";

// The health gate's timing: what the page waits before it shows the backend as
// lost, and before it tries again.
const FAILURE_DEBOUNCE_MS = 1000;
const RECONNECT_DELAY_MS = 1000;
const CONNECTING_TIMEOUT_MS = 3000;
const HEALTH_SOCKET = "/api/healthcheck";
// How long the page holds a changed setting back before it writes it.
const SETTING_WRITE_DEBOUNCE_MS = 300;
// How long the page holds a change of the workspace back before it saves it.
const SAVE_DEBOUNCE_MS = 150;
const THEME_SETTING = "/api/ui-settings/global/theme";

test.describe("start", () => {
  test("the token is required by the backend", async ({ backend }) => {
    const url = `${backend.baseUrl}/api/connections`;
    expect((await fetch(url)).status).toBe(401);
    expect((await fetch(url, { headers: { Authorization: `Bearer ${backend.token}` } })).status).toBe(200);
  });

  test("the splash shows from the HTML alone, before any script has run", async ({ browser, baseURL }) => {
    const context = await browser.newContext({ javaScriptEnabled: false });
    try {
      const page = await context.newPage();
      await page.goto(`${baseURL}/`);
      await expect(page.getByRole("status", { name: "Loading" })).toBeVisible();
      // Without the theme script the body keeps its dark class: the logo has the dark colours.
      const logo = page.getByRole("img", { name: "Zorv" });
      await expect(logo.locator("rect")).toHaveCSS("fill", "rgb(30, 41, 59)");
      await expect(logo.locator("path")).toHaveCSS("stroke", "rgb(56, 189, 248)");
    } finally {
      await context.close();
    }
  });

  test("the health socket opens while the application's script loads, and the application takes it over", async ({
    page,
    context,
  }) => {
    const sockets = await SocketEvents.record(context);
    await context.addInitScript(() => {
      window.__zorvHealthSockets = 0;
      const Native = window.WebSocket;
      window.WebSocket = class extends Native {
        constructor(...args) {
          super(...args);
          if (this.url.includes("/api/healthcheck")) window.__zorvHealthSockets += 1;
        }
      };
    });
    let release;
    const scriptHeld = new Promise((resolve) => (release = resolve));
    await page.route(/\/assets\/index-[^/]*\.js$/, async (route) => {
      await scriptHeld;
      await route.continue();
    });
    const opened = sockets.next("open", HEALTH_SOCKET);
    const loaded = page.goto("/");
    await opened;
    release();
    await loaded;
    await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
    expect(await page.evaluate(() => window.__zorvHealthSockets)).toBe(1);
  });

  test.describe("while the shell has not told the backend's address", () => {
    test.use({ holdServerSettings: true });

    test("shows the splash screen, then the application", async ({ page, shell }) => {
      await page.goto("/");
      await expect(page.getByTestId("splash")).toBeVisible();
      await shell.releaseServerSettings(page);
      await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
      await expect(page.getByTestId("splash")).toHaveCount(0);
      await expect(page.getByTestId("empty-workspace")).toBeVisible();
      await expect(page.getByText("Select a connection...")).toBeVisible();
    });
  });
});

test.describe("theme at start", () => {
  // The backend's address is held back, so the page never reads its settings and
  // shows only what it paints first.
  test.use({ holdServerSettings: true });

  for (const theme of ["light", "dark"]) {
    test(`the first paint uses the ${theme} theme the shell remembers`, async ({ page, context }) => {
      await context.addInitScript((t) => (window.__zorvInitialTheme = t), theme);
      await page.goto("/");
      await expect(page.getByTestId("splash")).toBeVisible();
      expect(await page.evaluate(() => document.body.classList.contains("dark"))).toBe(theme === "dark");
    });
  }

  test("the page tells the shell the theme it applies", async ({ page, shell, backend }) => {
    await backend.request("PUT", "/api/ui-settings/global/theme", { value: "light" });
    await page.goto("/");
    await shell.releaseServerSettings(page);
    expect((await shell.calls.first("set_theme")).args).toEqual({ theme: "light" });
  });
});

// Reports the page's WebSocket openings and closings to the test, in order.
class SocketEvents {
  constructor() {
    this.waiters = [];
  }

  static async record(context) {
    const events = new SocketEvents();
    await context.exposeBinding("__zorvSocketEvent", (_source, e) => events.seen(e));
    await context.addInitScript(() => {
      const Native = window.WebSocket;
      window.WebSocket = class extends Native {
        constructor(...args) {
          super(...args);
          // Added before the page sets its own handlers, so the test hears of an
          // event only after the page has handled it.
          this.addEventListener("open", () => window.__zorvSocketEvent({ type: "open", url: this.url }));
          this.addEventListener("close", () => window.__zorvSocketEvent({ type: "close", url: this.url }));
        }
      };
    });
    return events;
  }

  seen(e) {
    this.waiters = this.waiters.filter((w) => {
      if (w.type !== e.type || !e.url.includes(w.urlPart)) return true;
      w.resolve();
      return false;
    });
  }

  // The next such event from now on: ask before causing it.
  next(type, urlPart) {
    return new Promise((resolve) => this.waiters.push({ type, urlPart, resolve }));
  }
}

// Remembers whether the not-reachable page was ever shown, however briefly.
async function recordCrashScreen(context) {
  await context.addInitScript(() => {
    window.__zorvCrashScreenShown = false;
    new MutationObserver(() => {
      if (document.querySelector('[data-testid="crash-screen"]')) window.__zorvCrashScreenShown = true;
    }).observe(document, { childList: true, subtree: true });
  });
}

// Whether the not-reachable page has been shown, once renders already scheduled
// have run: React schedules them through a message channel, so one more message
// through a channel comes after them.
const crashScreenShown = (page) =>
  page.evaluate(async () => {
    await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(null);
    });
    return window.__zorvCrashScreenShown;
  });

// Opens the app with the page's clock under the test's control: it runs while the
// page starts, then stops at a moment later than any start can take (a test has
// less time than that), as if the machine had slept until then.
const CLOCK_START = new Date("2026-01-05T09:00:00Z").getTime();
const CLOCK_PAUSE = CLOCK_START + 120_000;

async function openAppOnPausedClock(page) {
  await page.clock.install({ time: CLOCK_START });
  await openApp(page);
  await page.clock.pauseAt(CLOCK_PAUSE);
}

const lossTest = test.extend({
  // Set up before the page opens, so the page's first socket is heard of too.
  sockets: [async ({ context }, use) => use(await SocketEvents.record(context)), { auto: true }],
});

lossTest.describe("backend loss", () => {
  lossTest.beforeEach(async ({ context, page }) => {
    await recordCrashScreen(context);
    await openAppOnPausedClock(page);
  });

  lossTest("a backend loss shorter than a second does not show the not-reachable page", async ({ page, backend, sockets }) => {
    const lost = sockets.next("close", HEALTH_SOCKET);
    await backend.kill();
    await lost;
    await backend.start();
    const back = sockets.next("open", HEALTH_SOCKET);
    // The retry and the end of the quiet period fall due together.
    await page.clock.runFor(RECONNECT_DELAY_MS);
    await back;
    await page.clock.runFor(FAILURE_DEBOUNCE_MS + CONNECTING_TIMEOUT_MS);
    expect(await crashScreenShown(page)).toBe(false);
    await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
  });

  lossTest("a backend that ends shows the not-reachable page after about a second", async ({ page, backend, shell, sockets }) => {
    const lost = sockets.next("close", HEALTH_SOCKET);
    await backend.kill();
    await lost;
    await page.clock.runFor(FAILURE_DEBOUNCE_MS - 1);
    expect(await crashScreenShown(page)).toBe(false);
    await page.clock.runFor(1);
    await expect(page.getByTestId("crash-screen")).toBeVisible();
    await expect(page.getByText("Sorry, application backend crashed or not reachable :-/")).toBeVisible();
    await expect(page.getByText("Please restart the application in that case.")).toBeVisible();
    await expect(page.getByText(backend.logDir)).toBeVisible();
    await screenshot(page, "not-reachable.png");

    await page.getByRole("button", { name: "Close Zorv" }).click();
    expect((await shell.calls.first("exit")).args).toEqual({ code: 0 });
    await page.getByRole("button", { name: "Restart Zorv" }).click();
    await shell.calls.first("relaunch");

    // The page keeps trying: a backend that comes back replaces the not-reachable page.
    await backend.start();
    await page.clock.resume();
    await expect(page.getByTestId("crash-screen")).toHaveCount(0);
  });

  lossTest("a setting whose write found no backend is written once the backend is back on its port", async ({ page, backend, sockets }) => {
    const isDark = () => page.evaluate(() => document.body.classList.contains("dark"));
    const isThemeWrite = (r) => r.method() === "PUT" && r.url().endsWith(THEME_SETTING);
    expect(await isDark()).toBe(true);
    await page.getByRole("button", { name: "Toggle Theme" }).click();

    // The backend ends before the write falls due.
    const lost = sockets.next("close", HEALTH_SOCKET);
    await backend.kill();
    await lost;
    const refused = page.waitForEvent("requestfailed", isThemeWrite);
    await page.clock.runFor(SETTING_WRITE_DEBOUNCE_MS);
    await refused;
    expect(await isDark()).toBe(false);
    await page.clock.runFor(FAILURE_DEBOUNCE_MS - SETTING_WRITE_DEBOUNCE_MS);
    await expect(page.getByTestId("crash-screen")).toBeVisible();

    // It comes back at the same address with the same token.
    await backend.start();
    const back = sockets.next("open", HEALTH_SOCKET);
    await page.clock.runFor(RECONNECT_DELAY_MS);
    await back;
    await expect.poll(() => backend.request("GET", THEME_SETTING)).toBe("light");
    await page.clock.runFor(FAILURE_DEBOUNCE_MS);
    await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
    expect(await isDark()).toBe(false);
  });
});

lossTest("a workspace change whose save found no backend is saved once the backend is back, and the workspace shown again is read after that save", async ({
  page,
  backend,
  nats,
  sockets,
}) => {
  const connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
  const viewState = `/api/connections/${encodeURIComponent(connection.id)}/view-state`;
  const isSave = (r) => r.method() === "PUT" && new URL(r.url()).pathname === viewState;
  // Once the backend is back, the test holds the save until it lets it go.
  let holdSaves = false;
  let releaseSave;
  const saveHeld = new Promise((resolve) => (releaseSave = resolve));
  await page.route(
    (url) => url.pathname === viewState,
    async (route) => {
      if (holdSaves && route.request().method() === "PUT") await saveHeld;
      await route.continue();
    },
  );
  await page.clock.install({ time: CLOCK_START });
  await openApp(page, connection);
  await page.clock.pauseAt(CLOCK_PAUSE);
  const accountTab = page.getByTestId("tab").filter({ hasText: "Account" });

  // The Account tab opens, and the backend ends before its save falls due.
  await explorerEntry(page, "Account").dblclick();
  await expect(accountTab).toBeVisible();
  const lost = sockets.next("close", HEALTH_SOCKET);
  await backend.kill();
  await lost;
  const refused = page.waitForEvent("requestfailed", isSave);
  await page.clock.runFor(SAVE_DEBOUNCE_MS);
  await refused;
  await page.clock.runFor(FAILURE_DEBOUNCE_MS - SAVE_DEBOUNCE_MS);
  await expect(page.getByTestId("crash-screen")).toBeVisible();

  // Back at the same address, the backend gets the save again and takes its
  // time; meanwhile the window shows the application again.
  holdSaves = true;
  await backend.start();
  const order = [];
  page.on("request", (r) => r.method() === "GET" && new URL(r.url()).pathname === viewState && order.push("read"));
  page.on("response", (r) => isSave(r.request()) && order.push("saved"));
  const saving = page.waitForRequest(isSave);
  const back = sockets.next("open", HEALTH_SOCKET);
  await page.clock.runFor(RECONNECT_DELAY_MS);
  await back;
  await saving;
  const shownAgain = page.waitForRequest((r) => r.method() === "GET" && new URL(r.url()).pathname === "/api/connections");
  await page.clock.runFor(FAILURE_DEBOUNCE_MS);
  await shownAgain;
  await afterScheduledRenders(page);
  releaseSave();
  await expect(accountTab).toBeVisible();
  await expect.poll(() => order).toEqual(["saved", "read"]);
  expect(JSON.stringify(await backend.request("GET", viewState))).toContain('"accountInfo"');
});

// Browser tests of the web UI against the real backend and a real nats-server.
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import {
  artifactsDir,
  Backend,
  BACKEND_BIN,
  calls,
  distDir,
  launchBrowser,
  NATS_PASSWORD,
  NATS_USER,
  newPage,
  newToken,
  sleep,
  startNats,
  startStaticServer,
  waitFor,
} from "./harness.mjs";

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

async function main() {
  for (const [what, p] of [["built web UI", path.join(distDir, "index.html")], ["zorv-backend", BACKEND_BIN]]) {
    if (!existsSync(p)) {
      console.error(`browser tests: ${what} not found at ${p} (run make build)`);
      process.exit(1);
    }
  }
  mkdirSync(artifactsDir, { recursive: true });
  const started = Date.now();
  const web = await startStaticServer();
  const nats = await startNats();
  const backend = new Backend({ origin: web.origin, token: newToken() });
  await backend.start();
  const browser = await launchBrowser();
  const env = { web, nats, backend, browser };
  let failed = 0;
  try {
    for (const t of tests) {
      const t0 = Date.now();
      try {
        await t.fn(env);
        console.log(`  ✓ ${t.name} (${Date.now() - t0} ms)`);
      } catch (e) {
        failed++;
        console.log(`  ✗ ${t.name}\n      ${String(e.stack || e).split("\n").slice(0, 6).join("\n      ")}`);
        if (env.page) await env.page.screenshot({ path: path.join(artifactsDir, `failed-${tests.indexOf(t)}.png`) }).catch(() => {});
      }
    }
  } finally {
    await browser.close().catch(() => {});
    await backend.stop();
    await nats.stop();
    await web.close();
  }
  console.log(`browser tests: ${tests.length - failed} passed, ${failed} failed (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  if (failed) {
    console.log("backend log tail:\n" + backend.log.slice(-3000));
    process.exit(1);
  }
}

function settingsOf(backend, extra = {}) {
  return { port: backend.port, token: backend.token, dir: backend.dir, logDir: backend.logDir, ...extra };
}

async function openApp(env, extra = {}) {
  if (env.context) await env.context.close();
  const { context, page } = await newPage(env.browser, settingsOf(env.backend, extra));
  env.context = context;
  env.page = page;
  await page.goto(env.web.origin + "/");
  await page.getByRole("button", { name: "Manage Connections" }).waitFor({ timeout: 15000 });
  return page;
}

async function createConnection(page, { name, url, password, screenshot }) {
  await page.getByRole("button", { name: "Create Connection" }).first().click();
  const dialog = page.getByTestId("manage-dialog");
  await dialog.waitFor();
  await dialog.getByRole("button", { name: "Create Connection" }).first().click();
  await page.locator("#name").fill(name);
  await page.getByLabel("Standard").first().check();
  await page.locator("#workConnection-url").fill(url);
  await page.getByLabel("Username/Password").first().check();
  await page.locator("#workConnection-username").fill(NATS_USER);
  await page.locator("#workConnection-password").fill(password);
  if (screenshot) await page.screenshot({ path: path.join(artifactsDir, screenshot) });
  await page.getByTestId("connection-form").getByRole("button", { name: "Create Connection" }).click();
  await page.getByText("Connection created").first().waitFor();
  await waitFor(async () => (await page.getByTestId("manage-heading").textContent()) === name, { what: "created connection selected" });
}

async function closeManageDialog(page) {
  await page.getByTestId("manage-dialog").locator("xpath=..").getByRole("button", { name: "Close" }).last().click();
  await page.getByTestId("manage-dialog").waitFor({ state: "detached" });
}

async function openManageOn(page, name) {
  await page.getByRole("button", { name: "Manage Connections" }).click();
  await page.getByTestId("manage-entry").filter({ hasText: name }).click();
  await waitFor(async () => (await page.getByTestId("manage-heading").textContent()) === name, { what: `manage ${name}` });
}

const statusText = (page) => page.getByTestId("switcher-status").textContent();

test("the token is required by the backend", async ({ backend }) => {
  const base = `http://127.0.0.1:${backend.port}`;
  const without = await fetch(`${base}/api/connections`);
  if (without.status !== 401) throw new Error(`expected 401 without token, got ${without.status}`);
  const withToken = await fetch(`${base}/api/connections`, { headers: { Authorization: `Bearer ${backend.token}` } });
  if (withToken.status !== 200) throw new Error(`expected 200 with token, got ${withToken.status}`);
});

test("shows the splash screen, then the application", async (env) => {
  const { context, page } = await newPage(env.browser, settingsOf(env.backend, { delayMs: 400 }));
  env.context = context;
  env.page = page;
  await page.goto(env.web.origin + "/");
  await page.getByTestId("splash").waitFor({ timeout: 5000 });
  await page.getByRole("button", { name: "Manage Connections" }).waitFor({ timeout: 15000 });
  if (await page.getByTestId("splash").count()) throw new Error("splash still shown");
  await page.getByTestId("empty-workspace").waitFor();
  await page.getByText("Select a connection...").waitFor();
});

test("creates a connection with user and password and connects to it", async (env) => {
  const page = await openApp(env);
  await createConnection(page, { name: "Local NATS", url: env.nats.url, password: NATS_PASSWORD, screenshot: "connection-form-new.png" });
  await page.screenshot({ path: path.join(artifactsDir, "connection-form.png") });
  await page.getByRole("button", { name: "Connect", exact: true }).click();
  await page.getByTestId("manage-dialog").waitFor({ state: "detached" });
  await waitFor(async () => (await statusText(page))?.includes("127.0.0.1"), { what: "connected status text" });
  await waitFor(async () => (await page.getByTestId("status-dot").getAttribute("data-state")) === "connected", { what: "green status" });
  await page.getByTestId("workspace").waitFor();
  const titles = (await calls(page, "window_set_title")).map((c) => c.args.title);
  if (!titles.includes("Local NATS - Zorv")) throw new Error(`window title calls: ${JSON.stringify(titles)}`);
  if (!page.url().includes("connectionID=")) throw new Error("page address lacks connectionID");
  await page.getByTestId("tab").filter({ hasText: "Dashboard" }).waitFor();
  await page.screenshot({ path: path.join(artifactsDir, "workspace.png") });
});

test("tabs persist across a page reload through the backend", async (env) => {
  const page = env.page;
  await page.getByRole("button", { name: "Account Info" }).click();
  await page.getByTestId("tab").filter({ hasText: "Account Info" }).waitFor();
  await page.getByRole("button", { name: "Split pane" }).click();
  await page.getByRole("button", { name: "Split right" }).click();
  await waitFor(async () => (await page.getByTestId("tab-slot").count()) === 2, { what: "two areas" });
  await sleep(600); // the save is debounced
  await page.screenshot({ path: path.join(artifactsDir, "workspace-split.png") });
  await page.reload();
  await page.getByTestId("workspace").waitFor({ timeout: 15000 });
  await waitFor(async () => (await page.getByTestId("tab-slot").count()) === 2, { what: "two areas after reload" });
  const labels = await page.getByTestId("tab").allTextContents();
  if (labels.filter((l) => l.includes("Account Info")).length !== 2) throw new Error(`tabs after reload: ${labels}`);
});

test("a tab's native context menu closes it through the shell's event", async (env) => {
  const page = env.page;
  const slots = page.getByTestId("tab-slot");
  await slots.nth(1).getByTestId("tab").first().click({ button: "right" });
  const menu = await waitFor(async () => (await calls(page, "plugin:context_menu|show_context_menu"))[0], { what: "context menu call" });
  const labels = menu.args.items.map((i) => (i.is_separator ? "-" : i.label));
  if (labels.join("|") !== "Close|Close Others|-|Close to the Left|Close to the Right|-|Close All [Ctrl+K W]") {
    throw new Error(`menu items: ${labels}`);
  }
  await page.evaluate((ev) => window.__zorvEmit(ev, null), menu.args.items[0].event);
  await waitFor(async () => (await page.getByTestId("tab-slot").count()) === 1, { what: "area collapsed after close" });
});

test("a wrong password shows the connect error", async (env) => {
  const page = env.page;
  await createConnection(page, { name: "Wrong Password", url: env.nats.url, password: "not-the-password" });
  await page.getByRole("button", { name: "Connect", exact: true }).click();
  // This window already shows a connection: the open-in question comes first.
  await page.getByRole("button", { name: "Current window" }).click();
  await page.getByTestId("connect-error").waitFor({ timeout: 10000 });
  await page.getByText("Connection Failed").waitFor();
  await page.getByText("Work Connection:").waitFor();
  const text = await page.getByTestId("connect-error").textContent();
  if (!/Not connected/.test(text) || !/author/i.test(text)) throw new Error(`connect error: ${text}`);
});

test("editing a connection keeps its stored password", async (env) => {
  const page = env.page;
  // The failed connection is the selected one; disconnecting clears the window.
  await page.getByRole("button", { name: "Disconnect" }).first().click();
  await page.getByText("Select a connection...").waitFor();
  // The first connection is still connected in the backend: disconnect it here.
  await openManageOn(page, "Local NATS");
  const disconnect = page.getByTestId("manage-dialog").getByRole("button", { name: "Disconnect", exact: true });
  await page.locator("#name").or(disconnect).first().waitFor();
  if (await disconnect.count()) await disconnect.click();
  await page.locator("#name").waitFor({ timeout: 8000 });
  const pw = page.locator("#workConnection-password");
  if ((await pw.inputValue()) !== "") throw new Error("password field should be empty");
  const placeholder = await pw.getAttribute("placeholder");
  if (!placeholder?.includes("stored")) throw new Error(`password placeholder: ${placeholder}`);
  await page.locator("#name").fill("Local NATS edited");
  await page.getByRole("button", { name: "Save Connection" }).click();
  await page.getByText("Connection updated").first().waitFor();
  await page.getByRole("button", { name: "Connect", exact: true }).click();
  await waitFor(async () => (await statusText(page))?.includes("127.0.0.1"), { what: "connected after edit" });
  const titles = (await calls(page, "window_set_title")).map((c) => c.args.title);
  if (!titles.includes("Local NATS edited - Zorv")) throw new Error(`titles: ${titles}`);
});

test("opens another connection in a new window when asked", async (env) => {
  const page = env.page;
  await page.getByTestId("connection-switcher").getByRole("button").first().click();
  await page.getByTestId("switcher-entry").filter({ hasText: "Wrong Password" }).click();
  await page.getByText("In which window do you want to open the following connection?").waitFor();
  await page.getByRole("button", { name: "New window" }).click();
  const created = await waitFor(async () => (await calls(page, "window_create"))[0], { what: "window_create call" });
  const { label, url, title, width, height } = created.args;
  if (!url.startsWith("/?connectionID=") || url !== `/?connectionID=${label}` || title !== "Wrong Password - Zorv" || width !== 1200 || height !== 768) {
    throw new Error(`window_create args: ${JSON.stringify(created.args)}`);
  }
  // This window stays on its connection.
  if ((await page.getByTestId("switcher-name").textContent()) !== "Local NATS edited") throw new Error("window switched connection");
});

test("splits and closes tabs with key sequences of the focused area", async (env) => {
  const page = env.page;
  await page.getByTestId("tab-slot").first().click();
  const before = await page.getByTestId("tab-slot").count();
  await page.keyboard.press("Control+k");
  await page.keyboard.press("l");
  await waitFor(async () => (await page.getByTestId("tab-slot").count()) === before + 1, { what: "split by Ctrl+K L" });
  await page.keyboard.press("Control+w");
  await waitFor(async () => (await page.getByTestId("tab-slot").count()) === before, { what: "area closed by Ctrl+W" });
});

test("deletes a connection", async (env) => {
  const page = env.page;
  await openManageOn(page, "Wrong Password");
  await page.getByRole("button", { name: "Delete" }).click();
  await page.getByText("Connection deleted").first().waitFor();
  await waitFor(async () => (await page.getByTestId("manage-entry").filter({ hasText: "Wrong Password" }).count()) === 0, { what: "entry gone" });
  await closeManageDialog(page);
});

test("checks a context file path and refuses to submit an invalid one", async (env) => {
  const page = env.page;
  await page.getByRole("button", { name: "Create Connection" }).first().click();
  await page.getByTestId("manage-dialog").getByRole("button", { name: "Create Connection" }).first().click();
  await page.locator("#name").fill("By File");
  await page.getByLabel("File Path").first().check();
  await page.locator("#workConnection-context-file").fill("/nonexistent/context.json");
  await page.getByText("Invalid context file path:").waitFor({ timeout: 5000 });
  await page.getByTestId("connection-form").getByRole("button", { name: "Create Connection" }).click();
  await sleep(500);
  if (await page.getByText("Connection created").count()) throw new Error("an invalid context file was submitted");
  await closeManageDialog(page);
});

test("keeps nothing in browser storage", async (env) => {
  const usage = await env.page.evaluate(async () => ({
    local: localStorage.length,
    session: sessionStorage.length,
    idb: (await indexedDB.databases()).length,
  }));
  if (usage.local || usage.session || usage.idb) throw new Error(`browser storage used: ${JSON.stringify(usage)}`);
});

test("a backend loss shorter than a second does not show the not-reachable page", async (env) => {
  const page = env.page;
  await env.backend.kill();
  await sleep(200);
  await env.backend.start();
  const end = Date.now() + 3000;
  while (Date.now() < end) {
    if (await page.getByTestId("crash-screen").count()) throw new Error("not-reachable page shown for a blip");
    await sleep(50);
  }
});

test("a backend that ends shows the not-reachable page after about a second", async (env) => {
  const page = env.page;
  await env.backend.kill();
  const t0 = Date.now();
  await page.getByTestId("crash-screen").waitFor({ timeout: 5000 });
  const elapsed = Date.now() - t0;
  if (elapsed < 800 || elapsed > 2500) throw new Error(`not-reachable page after ${elapsed} ms`);
  await page.getByText("Sorry, application backend crashed or not reachable :-/").waitFor();
  await page.getByText("Please restart the application in that case.").waitFor();
  await page.getByText(env.backend.logDir).waitFor();
  await page.screenshot({ path: path.join(artifactsDir, "not-reachable.png") });
  await page.getByRole("button", { name: "Close Zorv" }).click();
  await page.getByRole("button", { name: "Restart Zorv" }).click();
  const cmds = (await calls(page)).map((c) => c.command);
  if (!cmds.includes("exit") || !cmds.includes("relaunch")) throw new Error(`shell calls: ${cmds}`);
  const exit = (await calls(page, "exit"))[0];
  if (exit.args.code !== 0) throw new Error(`exit code ${exit.args.code}`);
  // The gate keeps trying: a backend that comes back replaces the page.
  await env.backend.start();
  await page.getByTestId("crash-screen").waitFor({ state: "detached", timeout: 8000 });
});

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

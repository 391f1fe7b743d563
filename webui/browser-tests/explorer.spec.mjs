// The explorer of a connected window: sections, counts, selection, the native
// context menu, bulk deletion and dragging into the workspace.
import { LOCAL_PASSWORD, LOCAL_USER, startCluster } from "./cluster.mjs";
import { expect, storeConnection, test } from "./fixtures.mjs";
import { startServices } from "./processes.mjs";
import { createKvBucket, createObjectStore, createStreams, explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const sectionCount = (page, section) => page.getByTestId(`section-${section}`).getByTestId("section-count");
const serviceEntries = (page) => page.locator('[data-testid="explorer-entry"][data-entry-id^="microservice-"]');

test.describe("explorer without JetStream", () => {
  test.use({ natsOptions: { jetstream: false } });

  test("every JetStream section says JetStream is disabled, Create is off and has no shortcut", async ({ page, backend, nats }) => {
    await openApp(page, await storeConnection(backend, { name: "No JetStream", url: nats.url }));
    await expect(page.getByTestId("explorer-placeholder")).toHaveText([...Array(3).fill("JetStream is disabled"), "Nothing found"]);
    await expect(page.getByRole("button", { name: "Create", exact: true })).toBeDisabled();
    await page.getByTestId("workspace").click();
    await page.keyboard.press("Shift+S");
    await page.keyboard.press("Control+Shift+C");
    await expect(page.getByTestId("tab").filter({ hasText: "Create Stream" })).toHaveCount(0);
    await expect(page.getByTestId("create-palette")).toHaveCount(0);
  });
});

// Micro services are core NATS: on a leaf node's own account, which has no
// JetStream, they answer all the same.
test("on an account without JetStream the explorer lists the micro services and the palette finds them", async ({ page, backend }) => {
  test.setTimeout(120_000);
  const cluster = await startCluster();
  const services = startServices(cluster.leafUrl, LOCAL_USER, LOCAL_PASSWORD);
  try {
    await services.ready;
    const connection = await storeConnection(backend, { name: "Leaf", url: cluster.leafUrl, username: LOCAL_USER, password: LOCAL_PASSWORD });
    await openApp(page, connection);
    await expect(page.getByTestId("explorer-placeholder")).toHaveText(Array(3).fill("JetStream is disabled"));
    await expect(serviceEntries(page)).toHaveText(["billing", "idle"]);
    await expect(sectionCount(page, "microservices")).toHaveText("(2)");
    await expect(page.getByRole("button", { name: "Create", exact: true })).toBeDisabled();

    await page.keyboard.press("Control+p");
    const palette = page.getByTestId("content-palette");
    await palette.getByRole("combobox").or(palette.getByRole("textbox")).fill("billing");
    await expect(palette.getByRole("option")).toHaveText(["Microservice: billing"]);
    await page.keyboard.press("Enter");
    // The service answers on this connection: its three instances.
    await expect(page.getByTestId("table-microservice_instances").getByRole("rowgroup").nth(1).getByRole("row")).toHaveCount(3);
  } finally {
    await services.stop();
    await cluster.stop();
  }
});

test("a section's collapse control is off until its stored state is read", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
  const flag = `/api/connections/${encodeURIComponent(connection.id)}/ui-settings/navigation.streams_expanded`;
  await backend.request("PUT", flag, { value: "false" });
  // The page's read of the stored state is held back until the test lets it go.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route(
    (url) => url.pathname === flag,
    async (route) => {
      if (route.request().method() === "GET") await held;
      await route.continue();
    },
  );
  const asked = page.waitForRequest((r) => r.method() === "GET" && new URL(r.url()).pathname === flag);
  await openApp(page, connection);
  await asked;

  const header = page.getByTestId("section-streams");
  await expect(header).toHaveAttribute("aria-expanded", "true");
  await expect(header).toBeDisabled();
  release();
  await expect(header).toHaveAttribute("aria-expanded", "false");
  await expect(header).toBeEnabled();
  const stored = page.waitForRequest((r) => r.method() === "PUT" && new URL(r.url()).pathname === flag);
  await header.click();
  expect((await stored).postDataJSON()).toEqual({ value: "true" });
  await expect(header).toHaveAttribute("aria-expanded", "true");
});

test.describe("explorer", () => {
  let connection;
  test.beforeEach(async ({ page, backend, nats }) => {
    connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await openApp(page, connection);
  });

  test("a list longer than the limit shows the loaded number and the total", async ({ page, backend }) => {
    test.setTimeout(120_000);
    await createStreams(backend, connection, Array.from({ length: 3000 }, (_, i) => `s${String(i).padStart(4, "0")}`));
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await expect(sectionCount(page, "streams")).toHaveText("(2500/3000)", { timeout: 60_000 });
  });

  test("Shift-click selects the range across sections; the context menu deletes streams and a bucket", async ({ page, backend, shell }) => {
    const base = `/api/connections/${encodeURIComponent(connection.id)}`;
    await createStreams(backend, connection, ["alpha", "beta", "gamma"]);
    await createKvBucket(backend, connection, "settings");
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await expect(sectionCount(page, "kvs")).toHaveText("(1)");
    await expect(sectionCount(page, "streams")).toHaveText("(3)");

    await explorerEntry(page, "beta").click();
    await explorerEntry(page, "settings").click({ modifiers: ["Shift"] });
    const selected = page.locator('[data-testid="explorer-entry"][aria-selected="true"]');
    await expect(selected).toHaveCount(3);
    await expect(selected).toHaveText([/beta/, /gamma/, /settings/]);

    // Two streams and the bucket, built with Control-clicks.
    await explorerEntry(page, "alpha").click();
    await explorerEntry(page, "gamma").click({ modifiers: ["Control"] });
    await explorerEntry(page, "settings").click({ modifiers: ["Control"] });
    await expect(selected).toHaveCount(3);

    const sent = [];
    page.on("websocket", (ws) => {
      if (ws.url().includes("/bulk-delete")) ws.on("framesent", (frame) => sent.push(...JSON.parse(String(frame.payload)).items));
    });
    const menu = await shell.menuAfter(page, () => explorerEntry(page, "settings").click({ button: "right" }));
    expect(menu.labels.at(-1)).toBe("Delete");
    await menu.choose("Delete");
    const dialog = page.getByTestId("bulk-delete-dialog");
    await expect(dialog).toContainText("This will permanently delete 3 selected items. This action cannot be undone.");
    await expect(dialog.locator("li")).toHaveText(["Stream: alpha", "Stream: gamma", "KV Bucket: settings"]);
    await page.getByTestId("bulk-delete-confirm").click();
    await expect(page.getByTestId("bulk-delete-progress")).toContainText("Progress: 3 / 3");
    expect(sent).toEqual([
      { id: "stream-alpha", name: "alpha", type: "stream" },
      { id: "stream-gamma", name: "gamma", type: "stream" },
      { id: "kv-settings", name: "settings", type: "kv" },
    ]);
    await expect(page.getByText("3 items deleted successfully").first()).toBeVisible();
    await page.getByRole("button", { name: "Close", exact: true }).first().click();
    await expect(selected).toHaveCount(0);

    // The explorer refreshed without the three, and the server has none of them.
    await expect(sectionCount(page, "streams")).toHaveText("(1)");
    for (const name of ["alpha", "gamma", "settings"]) await expect(explorerEntry(page, name)).toHaveCount(0);
    await expect(explorerEntry(page, "beta")).toBeVisible();
    expect((await backend.request("GET", `${base}/stream_names`)).items).toEqual(["beta"]);
    expect((await backend.request("GET", `${base}/kv_buckets?disableCache=true`)).total).toBe(0);
  });

  test("Copy Config copies the stream's configuration through the shell", async ({ page, backend, shell }) => {
    await createStreams(backend, connection, ["orders"]);
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    const menu = await shell.menuAfter(page, () => explorerEntry(page, "orders").click({ button: "right" }));
    await menu.choose("Copy Config");
    const call = await shell.calls.first("clipboard_write_text");
    const config = JSON.parse(call.args.text);
    expect(config).toMatchObject({ name: "orders", subjects: ["orders.>"], storage: "memory" });
    expect(call.args.text).toContain('\n  "name": "orders"');
  });

  test("a click opens a preview tab, a double click a lasting one, and a drag into the workspace splits it", async ({ page, backend }) => {
    await createStreams(backend, connection, ["orders", "users"]);
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await explorerEntry(page, "orders").click();
    await expect(page.getByTestId("tab").filter({ hasText: "orders" })).toBeVisible();
    await expect(explorerEntry(page, "orders")).toHaveAttribute("data-active", "true");
    await explorerEntry(page, "users").dblclick();
    await expect(page.getByTestId("tab").filter({ hasText: "users" })).toBeVisible();

    const area = page.getByTestId("tab-slot").first();
    const box = await area.boundingBox();
    const from = await explorerEntry(page, "orders").boundingBox();
    await page.mouse.move(from.x + 10, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 30, from.y + from.height / 2, { steps: 3 });
    await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2, { steps: 10 });
    await page.mouse.up();
    await expect(page.getByTestId("tab-slot")).toHaveCount(2);
  });

  test("an entry a click opened stops being highlighted when its tab is closed", async ({ page, backend }) => {
    await createStreams(backend, connection, ["orders"]);
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await explorerEntry(page, "orders").click();
    const tab = page.getByTestId("tab").filter({ hasText: "orders" });
    await expect(tab).toBeVisible();
    await expect(explorerEntry(page, "orders")).toHaveAttribute("aria-selected", "true");
    await tab.hover();
    await tab.getByRole("button", { name: /Close/ }).click();
    await expect(tab).toHaveCount(0);
    await expect(explorerEntry(page, "orders")).toHaveAttribute("aria-selected", "false");
    await expect(explorerEntry(page, "orders")).not.toHaveAttribute("data-active", "true");
  });

  test("looks right in both themes", async ({ page, backend }) => {
    await createStreams(backend, connection, ["orders", "payments", "users"]);
    await createObjectStore(backend, connection, "files");
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await screenshotBothThemes(page, backend, "explorer", async () => {
      await expect(sectionCount(page, "streams")).toHaveText("(3)");
      await explorerEntry(page, "orders").click();
      return page;
    });
  });
});

test("the code editor's code is fetched while the page is in use, and runs only once nobody has touched it for a second", async ({ page, backend, nats }) => {
  // Records each wheel turn, and when the editor's code runs (it sets the
  // editor's environment first).
  await page.addInitScript(() => {
    const seen = (window.__editorAhead = { wheels: [] });
    addEventListener("wheel", () => seen.wheels.push(performance.now()), { capture: true, passive: true });
    let environment;
    Object.defineProperty(self, "MonacoEnvironment", {
      configurable: true,
      get: () => environment,
      set: (value) => {
        seen.ranAt ??= performance.now();
        environment = value;
      },
    });
  });
  await openApp(page, await storeConnection(backend, { name: "Local NATS", url: nats.url }));
  const fetchedAt = () =>
    page.evaluate(() => performance.getEntriesByType("resource").find((e) => /\/assets\/monaco-[^/]*\.js$/.test(e.name))?.responseEnd);

  // Keeps turning the wheel over the workspace until the code has arrived and
  // for longer than the wait after it.
  await page.getByTestId("workspace").hover();
  let until;
  for (;;) {
    await page.mouse.wheel(0, 120);
    const [now, fetched] = await Promise.all([page.evaluate(() => performance.now()), fetchedAt()]);
    if (fetched !== undefined) until ??= now + 1500;
    if (until !== undefined && now >= until) break;
  }
  // Polled by a timer: polling at each frame would keep the page busy.
  await page.waitForFunction(() => window.__editorAhead.ranAt !== undefined, null, { polling: 100 });

  const { wheels, ranAt } = await page.evaluate(() => window.__editorAhead);
  const fetched = await fetchedAt();
  expect(wheels.some((t) => t > fetched), "the wheel turned after the code had arrived").toBe(true);
  const lastWheelBefore = Math.max(...wheels.filter((t) => t < ranAt));
  expect(ranAt - lastWheelBefore).toBeGreaterThanOrEqual(1000);
});

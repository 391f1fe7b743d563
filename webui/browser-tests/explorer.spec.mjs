// The explorer of a connected window: sections, counts, selection, the native
// context menu, bulk deletion and dragging into the workspace.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createObjectStore, createStreams, explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const sectionCount = (page, section) => page.getByTestId(`section-${section}`).getByTestId("section-count");

test.describe("explorer without JetStream", () => {
  test.use({ natsOptions: { jetstream: false } });

  test("every section says JetStream is disabled, Create is off and has no shortcut", async ({ page, backend, nats }) => {
    await openApp(page, await storeConnection(backend, { name: "No JetStream", url: nats.url }));
    await expect(page.getByTestId("explorer-placeholder")).toHaveText(Array(4).fill("JetStream is disabled"));
    await expect(page.getByRole("button", { name: "Create", exact: true })).toBeDisabled();
    await page.getByTestId("workspace").click();
    await page.keyboard.press("Shift+S");
    await page.keyboard.press("Control+Shift+C");
    await expect(page.getByTestId("tab").filter({ hasText: "Create Stream" })).toHaveCount(0);
    await expect(page.getByTestId("create-palette")).toHaveCount(0);
  });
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

  test("Shift-click selects the range across sections; the context menu deletes streams and a bucket (bulk-delete socket answered by a test stand-in)", async ({
    page,
    backend,
    shell,
  }) => {
    await createStreams(backend, connection, ["alpha", "beta", "gamma"]);
    await createObjectStore(backend, connection, "files");
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await expect(sectionCount(page, "objectstores")).toHaveText("(1)");
    await expect(sectionCount(page, "streams")).toHaveText("(3)");

    await explorerEntry(page, "beta").click();
    await explorerEntry(page, "files").click({ modifiers: ["Shift"] });
    const selected = page.locator('[data-testid="explorer-entry"][aria-selected="true"]');
    await expect(selected).toHaveCount(3);
    await expect(selected).toHaveText([/beta/, /gamma/, /files/]);

    // Two streams and the bucket, built with Control-clicks.
    await explorerEntry(page, "alpha").click();
    await explorerEntry(page, "gamma").click({ modifiers: ["Control"] });
    await explorerEntry(page, "files").click({ modifiers: ["Control"] });
    await expect(selected).toHaveCount(3);

    // The backend's bulk-delete socket is answered here by a stand-in that reports each item deleted.
    const sent = [];
    await page.routeWebSocket(/\/bulk-delete/, (ws) => {
      ws.onMessage((text) => {
        const { items } = JSON.parse(String(text));
        sent.push(...items);
        ws.send(JSON.stringify({ type: "info", totalItems: items.length }));
        for (const i of items) ws.send(JSON.stringify({ type: "result", id: i.id, name: i.name, itemType: i.type, success: true, durationMs: 5 }));
        ws.close({ code: 1000, reason: "operation completed" });
      });
    });
    await explorerEntry(page, "files").click({ button: "right" });
    const menu = await shell.calls.first("plugin:context_menu|show_context_menu");
    expect(menu.args.items.map((i) => i.label)).toEqual(["Delete"]);
    await shell.emit(page, menu.args.items[0].event);
    const dialog = page.getByTestId("bulk-delete-dialog");
    await expect(dialog).toContainText("This will permanently delete 3 selected items. This action cannot be undone.");
    await expect(dialog.locator("li")).toHaveText(["Stream: alpha", "Stream: gamma", "Object Bucket: files"]);
    const cleared = page.waitForRequest((r) => r.method() === "PUT" && r.url().includes("/api/cache/clear"));
    await page.getByTestId("bulk-delete-confirm").click();
    await expect(page.getByTestId("bulk-delete-progress")).toContainText("Progress: 3 / 3");
    await cleared;
    expect(sent).toEqual([
      { id: "stream-alpha", name: "alpha", type: "stream" },
      { id: "stream-gamma", name: "gamma", type: "stream" },
      { id: "objectstore-files", name: "files", type: "objectstore" },
    ]);
    await expect(page.getByText("3 items deleted successfully").first()).toBeVisible();
    await page.getByRole("button", { name: "Close", exact: true }).first().click();
    await expect(selected).toHaveCount(0);
  });

  test("Copy Config copies the stream's configuration through the shell", async ({ page, backend, shell }) => {
    await createStreams(backend, connection, ["orders"]);
    await page.getByRole("button", { name: "Refresh", exact: true }).first().click();
    await explorerEntry(page, "orders").click({ button: "right" });
    const menu = await shell.calls.first("plugin:context_menu|show_context_menu");
    const copy = menu.args.items.find((i) => i.label === "Copy Config");
    await shell.emit(page, copy.event);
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

// The content, create and command palettes.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { createStreams, explorerEntry, openApp, screenshot, screenshotBothThemes } from "./steps.mjs";

const tab = (page, label) => page.getByTestId("tab").filter({ hasText: label });

test.describe("palettes", () => {
  let connection;
  test.beforeEach(async ({ page, backend, nats }) => {
    connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
    await openApp(page, connection);
    await createStreams(backend, connection, ["orders", "payments"]);
  });

  test("the content palette opens a stream by name in a lasting tab", async ({ page }) => {
    await page.keyboard.press("Control+p");
    const palette = page.getByTestId("content-palette");
    await expect(palette.getByRole("option", { name: "Stream: payments" })).toBeVisible();
    await palette.getByRole("combobox").or(palette.getByRole("textbox")).fill("orders");
    await expect(palette.getByRole("option")).toHaveText(["Stream: orders"]);
    await page.keyboard.press("Enter");
    await expect(palette).toHaveCount(0);
    await expect(tab(page, "orders")).toBeVisible();
  });

  test("Servers: Top switches the open servers tab to its top view", async ({ page }) => {
    await explorerEntry(page, "Servers").dblclick();
    await expect(tab(page, "Servers")).toHaveCount(1);
    const saved = page.waitForRequest(
      (r) => r.method() === "PUT" && r.url().endsWith("/view-state") && JSON.stringify(r.postDataJSON()).includes('"route":"top"'),
    );
    await page.keyboard.press("Control+p");
    await page.getByTestId("content-palette").getByRole("option", { name: "Servers: Top" }).click();
    const tabs = (await saved).postDataJSON().tab_slots.tabs.filter((t) => t.route === "servers");
    expect(tabs.map((t) => [t.route_instance_id, t.active_child_route.route])).toEqual([["servers", "top"]]);
    await expect(tab(page, "Servers")).toHaveCount(1);
  });

  test("the create palette opens the stream form and the command palette resets the tabs", async ({ page }) => {
    await page.keyboard.press("Control+Shift+C");
    const create = page.getByTestId("create-palette");
    await expect(create.getByRole("option")).toHaveText(["Stream", "KV Bucket"]);
    await create.getByRole("textbox").fill("kv");
    await expect(create.getByRole("option")).toHaveText(["KV Bucket"]);
    await create.getByRole("textbox").fill("nothing");
    await expect(create).toContainText("No create options found");
    await create.getByRole("textbox").fill("stream");
    await page.keyboard.press("Enter");
    await expect(tab(page, "Create Stream")).toBeVisible();

    await page.keyboard.press("Control+Shift+P");
    await page.getByPlaceholder("Type a command...").fill("Reset Tabs");
    await page.getByRole("option", { name: "Reset Tabs for Active Connection" }).click();
    await expect(page.getByTestId("tab")).toHaveText([/Dashboard/]);
  });

  test("look right in both themes", async ({ page, backend }) => {
    for (const [name, keys, testId] of [
      ["palette-content", "Control+p", "content-palette"],
      ["palette-create", "Control+Shift+C", "create-palette"],
    ]) {
      await screenshotBothThemes(page, backend, name, async () => {
        await expect(page.getByTestId("explorer")).toBeVisible();
        await page.keyboard.press(keys);
        await expect(page.getByTestId(testId).getByRole("option").first()).toBeVisible();
        return page;
      });
    }
    await screenshotBothThemes(page, backend, "palette-command", async () => {
      await expect(page.getByTestId("explorer")).toBeVisible();
      await page.keyboard.press("Control+Shift+P");
      await expect(page.getByPlaceholder("Type a command...")).toBeVisible();
      return page;
    });
    await screenshot(page, "palette-command-last.png");
  });
});

// The application settings dialog: each setting is stored, and the updater is
// driven through the shell.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { afterScheduledRenders, openApp, screenshotBothThemes } from "./steps.mjs";

const dialog = (page) => page.getByTestId("settings-dialog");
const section = (page, name) => dialog(page).getByRole("button", { name, exact: true });

async function openSettings(page) {
  await page.keyboard.press("Control+,");
  await expect(dialog(page).getByRole("heading", { name: "Version Info" })).toBeVisible();
}

test.describe("settings dialog", () => {
  test.beforeEach(async ({ page, backend, nats }) => {
    await openApp(page, await storeConnection(backend, { name: "Local NATS", url: nats.url }));
  });

  test("checks for updates and installs one through the shell", async ({ page, shell }) => {
    await openSettings(page);
    await expect(dialog(page).getByTestId("version-text")).toHaveText("Zorv Desktop v1.4.2");
    await dialog(page).getByRole("button", { name: "Check for Updates" }).click();
    await expect(dialog(page)).toContainText("You are running the latest version of Zorv Desktop.");

    await shell.setAnswer(page, "updater_check", { available: true, version: "1.5.0" });
    await dialog(page).getByRole("button", { name: "Check for Updates" }).click();
    await expect(dialog(page)).toContainText("Version 1.5.0 of Zorv Desktop is available for download.");
    await expect(dialog(page)).not.toContainText("You are running the latest version");
    await dialog(page).getByRole("button", { name: "Install Update" }).click();
    await expect(dialog(page).getByRole("button", { name: "Restart Application" })).toBeVisible();
    await dialog(page).getByRole("button", { name: "Restart Application" }).click();
    await shell.calls.first("relaunch");

    await shell.setAnswer(page, "updater_check", { error: "offline" });
    await dialog(page).getByRole("button", { name: "Check for Updates" }).click();
    await expect(dialog(page)).toContainText("Could not check for updates. Please try again later.");
  });

  test("typing an nsc folder sends one save after the last key, with the loaded shell", async ({ page }) => {
    const saves = [];
    page.on("request", (r) => r.method() === "PUT" && r.url().endsWith("/api/global_settings") && saves.push(r.postDataJSON()));
    // The page's clock decides how much time passes between the keys.
    await page.clock.install();
    await page.reload();
    await expect(page.getByTestId("explorer")).toBeVisible();
    await openSettings(page);
    await section(page, "Paths & Shell").click();
    await expect(dialog(page).getByTestId("detected-shell")).not.toBeEmpty();
    await expect(dialog(page).getByLabel("Windows Shell")).toHaveCount(0);
    const input = dialog(page).getByLabel("NSC Path");
    await page.clock.pauseAt(new Date(Date.now() + 60_000));
    for (const key of "/opt/nsc/bin") {
      await input.press(key === "/" ? "Slash" : key);
      await afterScheduledRenders(page);
      await page.clock.runFor(50);
    }
    expect(saves).toEqual([]);
    const saved = page.waitForResponse((r) => r.request().method() === "PUT" && r.url().endsWith("/api/global_settings"));
    await page.clock.runFor(100);
    await saved;
    await page.clock.runFor(1000);
    expect(saves).toEqual([{ nsc: { binary_path: "/opt/nsc/bin" }, windows_shell: "cmd" }]);
  });

  test("stores the theme, the auto-format switch and where connections open", async ({ page }) => {
    const stored = (key) =>
      page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith(`/api/ui-settings/global/${key}`)).then((r) => r.postDataJSON());
    await openSettings(page);
    await section(page, "Appearance & Behavior").click();
    const autoFormat = dialog(page).getByRole("switch", { name: "Auto Format Payloads" });
    // Never stored: the backend's default is on.
    await expect(autoFormat).toHaveAttribute("aria-checked", "true");

    let write = stored("theme");
    await dialog(page).getByLabel("UI Theme").selectOption("light");
    expect(await write).toEqual({ value: "light" });
    await expect.poll(() => page.evaluate(() => document.body.classList.contains("dark"))).toBe(false);

    write = stored("autoFormat");
    await autoFormat.click();
    expect(await write).toEqual({ value: "false" });

    write = stored("windowOpenConnectionIn");
    await dialog(page).getByLabel("New window").click();
    expect(await write).toEqual({ value: "newWindow" });
    await expect(dialog(page).getByLabel("New window")).toBeChecked();
  });

  test("shows the shell's folders", async ({ page, backend }) => {
    await openSettings(page);
    await section(page, "Storage").click();
    await expect(dialog(page).getByTestId("storage-section")).toContainText(backend.logDir);
  });

  test("looks right in both themes", async ({ page, backend }) => {
    for (const [name, sectionName] of [
      ["settings-version", undefined],
      ["settings-appearance", "Appearance & Behavior"],
    ]) {
      await screenshotBothThemes(page, backend, name, async () => {
        await expect(page.getByTestId("explorer")).toBeVisible();
        await openSettings(page);
        if (sectionName) await section(page, sectionName).click();
        return page;
      });
    }
  });
});

// Creating, editing, connecting and deleting connections against a real
// nats-server through the real backend.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { NATS_PASSWORD } from "./processes.mjs";
import {
  closeManageDialog,
  expectConnected,
  fillUserPasswordConnection,
  openApp,
  openManageOn,
  openNewConnectionForm,
  screenshot,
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

test.describe("managing", () => {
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

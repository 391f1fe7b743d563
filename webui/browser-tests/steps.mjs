// What a user does in the UI, shared by the browser tests.
import path from "node:path";
import { expect } from "@playwright/test";
import { artifactsDir, NATS_USER } from "./processes.mjs";

export const screenshot = (page, name) => page.screenshot({ path: path.join(artifactsDir, name) });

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

// Opens Account Info next to the dashboard and splits it into a second area.
export async function splitAccountInfoRight(page) {
  await page.getByRole("button", { name: "Account Info" }).click();
  await expect(page.getByTestId("tab").filter({ hasText: "Account Info" })).toBeVisible();
  await page.getByRole("button", { name: "Split pane" }).click();
  await page.getByRole("button", { name: "Split right" }).click();
  await expect(page.getByTestId("tab-slot")).toHaveCount(2);
}

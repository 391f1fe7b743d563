// The consumers of a stream: list, form (create, edit, duplicate) and details,
// against a real nats-server through the real backend.
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { NATS_PASSWORD, NATS_USER } from "./processes.mjs";
import { explorerEntry, openApp, screenshotBothThemes, transitionsEnded } from "./steps.mjs";

const responderScript = path.join(path.dirname(fileURLToPath(import.meta.url)), "peers/pauseResponder.mjs");

// The pause test responder on the stream's pause subject, refusing `refused`
// and holding the first answer for `late` until released;
// `asked` lists the consumers it has answered for.
function startPauseResponder(url, stream, refused, late) {
  const args = [responderScript, url, NATS_USER, NATS_PASSWORD, stream, refused, ...(late ? [late] : [])];
  const proc = spawn(process.execPath, args, { stdio: ["pipe", "pipe", "inherit"] });
  const asked = [];
  const ready = new Promise((resolve, reject) => {
    proc.stdout.setEncoding("utf8");
    proc.stdout.on("data", (d) => {
      for (const line of d.split("\n")) {
        if (line === "ready") resolve();
        else if (line.startsWith("asked ")) asked.push(line.slice(6));
      }
    });
    proc.on("exit", (code) => reject(new Error(`pause responder exited with ${code}`)));
  });
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  return {
    ready,
    asked,
    // Lets the late consumer's held answer go.
    release: () => proc.stdin.write("release\n"),
    stop: async () => (proc.exitCode === null ? (proc.kill("SIGTERM"), await exited) : undefined),
  };
}

// The connection status the page receives names `version` as the server's:
// with the pause test responder, it stands in for a server that can pause.
async function reportServerVersion(page, version) {
  await page.routeWebSocket(/\/api\/connection-status/, (ws) => {
    const server = ws.connectToServer();
    server.onMessage((message) => {
      const status = JSON.parse(String(message));
      for (const side of [status.work_status, status.sys_status]) if (side?.connected_server_version) side.connected_server_version = version;
      ws.send(JSON.stringify(status));
    });
  });
}

const test = base.extend({
  connection: async ({ backend, nats }, use) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
      name: "ORDERS",
      subjects: ["a.>"],
      storage: "memory",
      num_replicas: 1,
    });
    await use(connection);
  },
});

const consumerPath = (connection, name) => `/api/connections/${encodeURIComponent(connection.id)}/streams/ORDERS/consumers/${name}`;
// The form's own button (the list behind it has one of the same name).
const formButton = (page, name) => page.locator("form").getByRole("button", { name });
const rows = (page) => page.getByTestId("table-stream_consumers").getByRole("rowgroup").nth(1).getByRole("row");
// The row of the consumer with that name, matched whole: an ephemeral consumer
// on the stream has a random name, which may hold it.
const consumerRow = (page, name) => rows(page).filter({ has: page.getByText(name, { exact: true }) });

async function openConsumers(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, "ORDERS").dblclick();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Consumers", exact: true }).click();
  await expect(page.getByTestId("consumer-count")).toBeVisible();
}

test("create, edit and duplicate a consumer", async ({ page, backend, connection }) => {
  test.setTimeout(90_000);
  await openConsumers(page, connection);
  await expect(page.getByTestId("consumer-count")).toHaveText("0 consumers");
  await page.getByRole("button", { name: "Create Consumer" }).click();
  await expect(page.getByTestId("tab").filter({ hasText: "Create Consumer -> ORDERS" })).toBeVisible();

  // The name is where typing starts.
  await expect(page.getByLabel("Consumer Name *")).toBeFocused();
  await page.keyboard.type("worker");
  await page.getByLabel("Durable Name").fill("worker");
  // Typed values live in the tab and survive a switch to another tab and back.
  await expect.poll(async () => JSON.stringify(await backend.request("GET", `/api/connections/${connection.id}/view-state`))).toContain('"durable_name":"worker"');
  await page.getByTestId("tab").filter({ hasText: /^ORDERS$/ }).click();
  await page.getByTestId("tab").filter({ hasText: "Create Consumer -> ORDERS" }).click();
  await expect(page.getByLabel("Consumer Name *")).toHaveValue("worker");
  await page.getByLabel("Deliver Policy").selectOption("by_start_time");
  // A day in the past is accepted: the calendar has no lower bound.
  await expect(page.getByLabel("Start Time - Date")).not.toHaveAttribute("min");
  await page.getByLabel("Start Time - Date").fill("2024-03-01");
  await page.getByLabel("Start Time", { exact: true }).fill("08:30:00");
  // An unreadable number is reported and blocks the submission.
  await page.getByLabel("Max Ack Pending").fill("lots");
  await page.getByLabel("Max Expires (ms)").fill("1500");
  await page.getByLabel("Replay Policy").selectOption("original");
  // Filter subjects are tags and travel as a list; nats-server 2.9 has no filter
  // subjects, so they are checked in the dry run's request and removed again.
  const filters = page.getByRole("textbox", { name: "Filter Subjects" });
  await expect(filters).toHaveAttribute("placeholder", "Add subject filter");
  await filters.fill("a.1");
  await filters.press("Enter");
  await filters.fill("a.2");
  await filters.press("Enter");
  await page.getByLabel("Backoff Delays").fill("soon");
  await formButton(page, "Create Consumer").click();
  await expect(page.getByText("Invalid duration format. Use Go duration format like '1h30m', '45s', '100ms'")).toBeVisible();
  await page.getByLabel("Backoff Delays").fill("");
  await expect(page.getByText("Max Ack Pending must be a whole number")).toBeVisible();
  await expect(page.getByLabel("Max Ack Pending")).toHaveAttribute("aria-invalid", "true");
  await page.getByLabel("Max Ack Pending").fill("250");
  const dryRun = page.waitForRequest((r) => r.method() === "POST" && r.url().endsWith("/streams/ORDERS/consumers/dry-run"));
  await formButton(page, "Create Consumer").click();
  expect((await dryRun).postDataJSON().config.filter_subjects).toEqual(["a.1", "a.2"]);
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
  for (const tag of ["a.1", "a.2"]) await page.getByRole("button", { name: `Remove tag ${tag}` }).click();
  await formButton(page, "Create Consumer").click();
  await expect(page.getByRole("heading", { name: "Confirm Consumer Creation" })).toBeVisible();
  await page.getByRole("dialog").getByRole("button", { name: "Create Consumer" }).click();
  await expect(page.getByText("Consumer created")).toBeVisible();

  const created = await backend.request("GET", consumerPath(connection, "worker"));
  expect(created.config.max_ack_pending).toBe(250);
  // Typed as milliseconds, sent as nanoseconds.
  expect(created.config.max_expires).toBe(1_500_000_000);
  expect(created.config.replay_policy).toBe("Original");
  expect(new Date(created.config.opt_start_time).getTime()).toBe(new Date("2024-03-01T08:30:00").getTime());

  await expect(page.getByTestId("consumer-count")).toHaveText("1 consumer");

  // Edit and duplicate a consumer that delivers all messages (the server refuses
  // any update of a consumer with a start time).
  await backend.request("POST", consumerPath(connection, "").slice(0, -1), { config: { name: "reader", durable_name: "reader", ack_policy: "explicit", deliver_policy: "all", max_expires: 1_500_000_000 } });
  await expect(page.getByTestId("consumer-count")).toHaveText("2 consumers");
  await consumerRow(page, "reader").getByRole("button", { name: "Edit" }).click();
  await expect(page.getByTestId("tab").filter({ hasText: "Edit Consumer -> reader" })).toBeVisible();
  await expect(page.getByLabel("Max Expires (ms)")).toHaveValue("1500");
  // A consumer keeps its name: the field is locked and editing starts below it.
  await expect(page.getByLabel("Consumer Name *")).toBeDisabled();
  await expect(page.getByLabel("Description")).toBeFocused();
  await page.getByLabel("Description").fill("reads orders");
  await formButton(page, "Show Changes").click();
  await expect(page.getByRole("heading", { name: "Consumer Configuration Changes" })).toBeVisible();
  await expect(page.getByTestId("config-updated")).toContainText("reads orders");
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).first().click();
  // The update is confirmed on a diff of the original and the updated
  // configuration, under their headings, whole inside the dialog.
  const confirmUpdate = async () => {
    if (!(await page.getByRole("heading", { name: "Confirm Consumer Update" }).isVisible())) await formButton(page, "Save Changes").click();
    const confirmation = page.getByRole("dialog");
    await expect(confirmation.getByText("Original", { exact: true })).toBeVisible();
    await expect(confirmation.getByText("Updated", { exact: true })).toBeVisible();
    await expect(confirmation.locator(".monaco-diff-editor .char-insert").first()).toBeVisible();
    return confirmation;
  };
  const confirmation = await confirmUpdate();
  await expect(page.getByTestId("config-updated")).toContainText("reads orders");
  const [outer, diff] = await Promise.all([confirmation.boundingBox(), page.getByTestId("config-updated").boundingBox()]);
  expect(diff.x + diff.width).toBeLessThanOrEqual(outer.x + outer.width);
  await screenshotBothThemes(page, backend, "consumer-update-confirmation", confirmUpdate);
  await page.getByRole("button", { name: "Update Consumer" }).click();
  await expect(page.getByText("Consumer updated")).toBeVisible();
  await expect.poll(async () => (await backend.request("GET", consumerPath(connection, "reader"))).config.description).toBe("reads orders");
  expect((await backend.request("GET", consumerPath(connection, "reader"))).config.max_expires).toBe(1_500_000_000);

  // Duplicate from the details page. Its answers come slowly: the form must
  // not start from the copy cached before the update.
  await page.route(
    (url) => url.pathname.endsWith("/consumers/reader"),
    async (route) => {
      if (route.request().method() === "GET") await new Promise((resolve) => setTimeout(resolve, 1000));
      await route.continue();
    },
  );
  await page.getByTestId("tab").filter({ hasText: "ORDERS" }).first().click();
  await consumerRow(page, "reader").click({ position: { x: 20, y: 10 } });
  await expect(page.getByTestId("tab").filter({ hasText: "reader -> ORDERS" })).toBeVisible();
  await page.getByRole("button", { name: "Duplicate" }).click();
  await expect(page.getByLabel("Consumer Name *")).toHaveValue("");
  await expect(page.getByLabel("Description")).toHaveValue("reads orders");
  await page.getByLabel("Consumer Name *").fill("reader2");
  await formButton(page, "Create Consumer").click();
  await expect.poll(async () => (await backend.request("GET", consumerPath(connection, "reader2"))).config.description).toBe("reads orders");

  await screenshotBothThemes(page, backend, "stream-consumers", async () => {
    await page.getByTestId("tab").filter({ hasText: /^ORDERS$/ }).click();
    await expect(page.getByTestId("consumer-count")).toHaveText("3 consumers");
  });
});

// ORDERS with the consumers C1, C2 and C3.
const withConsumers = test.extend({
  consumers: async ({ backend, connection }, use) => {
    for (const name of ["C1", "C2", "C3"]) {
      await backend.request("POST", consumerPath(connection, "").slice(0, -1), { config: { name, durable_name: name, ack_policy: "explicit", deliver_policy: "all" } });
    }
    await use(["C1", "C2", "C3"]);
  },
  responder: async ({ nats }, use) => {
    const responder = startPauseResponder(nats.url, "ORDERS", "C3", "C2");
    try {
      await responder.ready;
      await use(responder);
    } finally {
      await responder.stop();
    }
  },
});

async function bulk(page, item) {
  await page.getByRole("button", { name: "Bulk Operations" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

// Replaces the duration by typing, as a user would (a focused text field puts the
// caret at its end, so a programmatic fill would append).
async function typeDuration(dialog, duration) {
  const box = dialog.getByRole("textbox", { name: "Duration" });
  await box.press("Control+a");
  await box.pressSequentially(duration);
}

async function pauseForDuration(page, duration) {
  await bulk(page, "Pause All Consumers");
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("heading", { name: "Pause All Consumers" })).toBeVisible();
  await dialog.getByLabel("Pause for a duration").check();
  await typeDuration(dialog, duration);
  await dialog.getByRole("button", { name: "Pause Consumers" }).click();
  return dialog;
}

withConsumers("pause and resume all consumers against a test responder posing as nats-server 2.11, since 2.9 cannot pause", async ({ page, backend, connection, consumers, responder }) => {
  test.setTimeout(90_000);
  await reportServerVersion(page, "2.11.0");
  await openConsumers(page, connection);
  await expect(page.getByTestId("consumer-count")).toHaveText(`${consumers.length} consumers`);

  // An unreadable duration is refused before any socket opens.
  let dialog = await pauseForDuration(page, "2 hours");
  await expect(dialog.getByText("Invalid duration format. Use formats like 1h, 30m, 2h30m")).toBeVisible();
  expect(responder.asked).toEqual([]);
  await typeDuration(dialog, "2h30m");
  await dialog.getByRole("button", { name: "Pause Consumers" }).click();
  // C2 comes last, after C3's refusal is shown: it moves that row down.
  await expect(dialog.getByTestId("bulk-progress")).toContainText("Progress: 2 / 3");
  responder.release();
  await expect(page.getByText("Bulk Pause Complete")).toBeVisible();
  await expect(page.getByText("2 consumers paused successfully, 1 error")).toBeVisible();
  await expect(dialog.getByTestId("bulk-progress")).toContainText("Progress: 3 / 3");
  await expect(dialog.getByTestId("bulk-progress")).toContainText("2 success, 1 errors");
  await expect(dialog.getByTestId("bulk-results")).toContainText("pause refused");
  // A result whose error wraps takes the room it needs: no row covers another.
  const rowBoxes = await Promise.all((await dialog.getByTestId("bulk-results").locator("[data-index]").all()).map((r) => r.boundingBox()));
  rowBoxes.sort((a, b) => a.y - b.y);
  for (let i = 1; i < rowBoxes.length; i++) expect(rowBoxes[i].y).toBeGreaterThanOrEqual(rowBoxes[i - 1].y + rowBoxes[i - 1].height - 0.5);
  // The responder's output reaches this process after the page has its answers.
  await expect.poll(() => [...responder.asked].sort()).toEqual(["C1", "C2", "C3"]);
  await dialog.getByRole("button", { name: "Close" }).first().click();
  await expect(dialog).toHaveCount(0);

  await bulk(page, "Resume All Consumers");
  dialog = page.getByRole("dialog");
  await expect(dialog).toContainText("This will allow these consumers to start processing messages again.");
  await dialog.getByRole("button", { name: "Resume Consumers" }).click();
  await expect(page.getByText("Bulk Resume Complete")).toBeVisible();
  await expect(page.getByText("2 consumers resumed successfully, 1 error")).toBeVisible();
  await expect.poll(() => responder.asked.length).toBe(6);
  await dialog.getByRole("button", { name: "Close" }).first().click();
  await expect(dialog).toHaveCount(0);

  await screenshotBothThemes(page, backend, "consumers-bulk-pause", async () => {
    const shown = await pauseForDuration(page, "30s");
    await expect(shown.getByTestId("bulk-progress")).toContainText("Progress: 3 / 3");
    return shown;
  });
});

withConsumers("deleting selected consumers", async ({ page, backend, connection, consumers }) => {
  await openConsumers(page, connection);
  await expect(page.getByTestId("consumer-count")).toHaveText(`${consumers.length} consumers`);
  for (const name of ["C1", "C2"]) await consumerRow(page, name).getByRole("checkbox").check();
  await page.getByRole("button", { name: "Delete Consumers" }).click();
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("heading", { name: "Delete Consumers" })).toBeVisible();
  await expect(dialog).toContainText("Do you want to delete 2 consumers? This action cannot be undone.");
  await dialog.getByRole("button", { name: "Delete Consumers" }).click();
  await expect(page.getByTestId("consumer-count")).toHaveText("1 consumer");
  const left = await backend.request("GET", consumerPath(connection, "").slice(0, -1));
  expect(left.map((c) => c.config.name)).toEqual(["C3"]);
});

withConsumers("consumer details with pause, resume (test responder posing as nats-server 2.11, since 2.9 cannot pause) and delete", async ({ page, backend, connection, consumers, responder }) => {
  expect(consumers).toContain("C1");
  await reportServerVersion(page, "2.11.0");
  await openConsumers(page, connection);
  await consumerRow(page, "C1").click({ position: { x: 120, y: 10 } });
  await expect(page.getByTestId("tab").filter({ hasText: "C1 -> ORDERS" })).toBeVisible();
  const details = (title) => page.locator("section").filter({ has: page.getByRole("heading", { name: title, exact: true }) });
  await expect(details("General Configuration")).toContainText("Durable");
  await expect(details("General Configuration")).toContainText("Not Paused");
  await expect(details("Delivery Settings")).toContainText("Unlimited");
  await expect(details("Pull Configuration")).toBeVisible();
  await expect(details("Delivery State")).toBeVisible();
  await expect(details("Consumer Status")).toBeVisible();
  await expect(page.getByPlaceholder("Enter the consumer name (Stream: ORDERS)")).toHaveValue("C1");
  await screenshotBothThemes(page, backend, "consumer-details", async () => {
    await expect(details("Consumer Status")).toBeVisible();
    // The theme's colour transitions end before the picture.
    await transitionsEnded(page);
  });

  const manage = async (item) => {
    await page.getByRole("button", { name: "Manage Consumer" }).click();
    await page.getByRole("menuitem", { name: item }).click();
  };
  await manage("Pause Consumer");
  let dialog = page.getByRole("dialog");
  await dialog.getByLabel("Pause for a duration").check();
  await typeDuration(dialog, "5 min");
  await dialog.getByRole("button", { name: "Pause Consumer" }).click();
  await expect(dialog.getByText("Invalid format. Examples: 30s, 5m, 1h, 2h30m")).toBeVisible();
  await typeDuration(dialog, "30s");
  await dialog.getByRole("button", { name: "Pause Consumer" }).click();
  await expect(page.getByText("Consumer Paused")).toBeVisible();
  await expect(page.getByText(/Consumer "C1" has been paused until/)).toBeVisible();
  await expect.poll(() => responder.asked).toEqual(["C1"]);

  await manage("Resume Consumer");
  dialog = page.getByRole("dialog");
  await expect(dialog).toContainText("This will allow the consumer to start processing messages again.");
  await dialog.getByRole("button", { name: "Resume Consumer" }).click();
  await expect(page.getByText('Consumer "C1" has been resumed')).toBeVisible();
  await expect.poll(() => responder.asked).toEqual(["C1", "C1"]);

  await manage("Delete Consumer");
  dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("heading", { name: "Delete Consumer" })).toBeVisible();
  await expect(dialog).toContainText("Do you want to delete 1 consumer? This action cannot be undone.");
  await dialog.getByRole("button", { name: "Delete Consumer" }).click();
  await expect(page.getByPlaceholder("Enter the consumer name (Stream: ORDERS)")).toHaveValue("");
  await expect.poll(async () => (await backend.request("GET", consumerPath(connection, "").slice(0, -1))).map((c) => c.config.name).sort()).toEqual(["C2", "C3"]);
});

withConsumers("on nats-server 2.9 pausing and resuming say at once that they need 2.11, and ask the backend nothing", async ({ page, backend, connection, consumers }) => {
  expect(consumers).toContain("C1");
  const asked = [];
  page.on("request", (r) => /\/consumers\/[^/]+\/(pause|resume)$/.test(new URL(r.url()).pathname) && asked.push(r.url()));
  await openConsumers(page, connection);
  const needsNewer = /^Pausing and resuming consumers needs nats-server 2\.11 or newer: the connected server is 2\.9\.\d+\.$/;
  const refused = async (open, button) => {
    await open();
    const dialog = page.getByRole("dialog");
    await expect(dialog.getByRole("alert").filter({ hasText: needsNewer })).toBeVisible();
    await expect(dialog.getByRole("button", { name: button })).toBeDisabled();
    return dialog;
  };
  await refused(() => bulk(page, "Pause All Consumers"), "Pause Consumers");
  await page.keyboard.press("Escape");
  await refused(() => bulk(page, "Resume All Consumers"), "Resume Consumers");
  await page.keyboard.press("Escape");

  await consumerRow(page, "C1").click({ position: { x: 120, y: 10 } });
  await expect(page.getByTestId("tab").filter({ hasText: "C1 -> ORDERS" })).toBeVisible();
  const manage = (item) => async () => {
    await page.getByRole("button", { name: "Manage Consumer" }).click();
    await page.getByRole("menuitem", { name: item }).click();
  };
  await screenshotBothThemes(page, backend, "consumer-pause-needs-newer-server", () => refused(manage("Pause Consumer"), "Pause Consumer"));
  await page.keyboard.press("Escape");
  await refused(manage("Resume Consumer"), "Resume Consumer");
  expect(asked).toEqual([]);
});

test("the form and what was typed in it stay while another entry is shown", async ({ page, connection }) => {
  await openConsumers(page, connection);
  await page.getByRole("button", { name: "Create Consumer" }).click();
  const formTab = page.getByTestId("tab").filter({ hasText: "Create Consumer -> ORDERS" });
  await page.getByLabel("Consumer Name *").fill("half_done");
  await explorerEntry(page, "Dashboard").click();
  await expect(page.getByTestId("tab").filter({ hasText: "Dashboard" })).toBeVisible();
  await expect(formTab).toHaveCount(1);
  await formTab.click();
  await expect(page.getByLabel("Consumer Name *")).toHaveValue("half_done");
});

// The messages of a stream against a real nats-server holding real messages,
// through the real backend.
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { publish } from "./natsPublish.mjs";
import { explorerEntry, openApp, screenshot, screenshotBothThemes } from "./steps.mjs";

const STREAM = "ORDERS";
const JSON_PAYLOAD = JSON.stringify({ order: 7, items: ["tea", "milk"], paid: true });

const streamPath = (connection) => `/api/connections/${encodeURIComponent(connection.id)}/streams/${STREAM}`;

// Waits until the stream holds `count` messages.
const expectStored = (backend, connection, count) =>
  expect.poll(async () => (await backend.request("GET", streamPath(connection))).state.messages).toBe(count);

// The first second that starts after now: messages published from then on are
// newer than that time to the second, which is what the date filter takes.
async function nextWholeSecond() {
  const next = Math.floor(Date.now() / 1000) * 1000 + 1000;
  await new Promise((resolve) => setTimeout(resolve, next - Date.now()));
  return new Date(next);
}

const test = base.extend({
  // A stream of 120 messages: 60 on a.1 (one of them JSON), then, from a new
  // second on, 60 on a.2.
  seeded: async ({ backend, nats }, use) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
      name: STREAM,
      subjects: ["a.>"],
      storage: "memory",
      num_replicas: 1,
    });
    const first = Array.from({ length: 60 }, (_, i) => ({ subject: "a.1", data: i === 10 ? JSON_PAYLOAD : `first ${i + 1}` }));
    await publish(nats.url, first);
    const secondStart = await nextWholeSecond();
    await publish(nats.url, Array.from({ length: 60 }, (_, i) => ({ subject: "a.2", data: `second ${i + 1}` })));
    await expectStored(backend, connection, 120);
    await use({ connection, secondStart });
  },
});

const table = (page) => page.getByTestId("table-stream_messages");
const rows = (page) => table(page).getByRole("rowgroup").nth(1).getByRole("row");
const row = (page, sequence) => rows(page).filter({ has: page.getByText(String(sequence), { exact: true }) });
const count = (page) => page.getByTestId("message-count");
const END_TEXT = "You've reached the end of the messages";

async function openStream(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, STREAM).dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: STREAM })).toBeVisible();
}

const scroller = (page) => table(page).getByRole("table");

// The ways a user goes down the list: wheel steps, or one jump to the bottom
// (the End key, a drag of the scroll bar).
const SCROLL_DOWN = {
  "wheel steps": async (page) => {
    await table(page).hover();
    await page.mouse.wheel(0, 300);
  },
  "a jump to the bottom": (page) => scroller(page).evaluate((el) => el.scrollTo({ top: el.scrollHeight })),
};

// Goes down the table, only ever down, until the end of the messages shows.
// A list that stops loading leaves nothing further to scroll to, and this
// never ends.
async function scrollToEnd(page, scrollDown = SCROLL_DOWN["wheel steps"]) {
  await expect(async () => {
    await scrollDown(page);
    await expect(page.getByText(END_TEXT)).toBeInViewport({ timeout: 100 });
  }).toPass({ intervals: [100], timeout: 30_000 });
}

async function switchToHistory(page) {
  await page.getByRole("group", { name: "Mode" }).getByRole("button", { name: "History" }).click();
  await expect(page.getByRole("button", { name: "History" })).toHaveAttribute("aria-pressed", "true");
}

async function addFilter(page, name) {
  await page.getByRole("button", { name: "Open Filters" }).click();
  await page.getByRole("menuitem", { name }).click();
}

test("realtime shows the newest 50 and adds published messages live", async ({ page, nats, seeded }) => {
  await openStream(page, seeded.connection);
  await expect(count(page)).toHaveText("50 latest messages");
  await expect(rows(page).first()).toContainText("second 60");
  await expect(page.getByLabel("Live traffic")).toContainText("120");

  await publish(nats.url, [{ subject: "a.3", data: "live one" }]);
  await expect(rows(page).first()).toContainText("live one");
  await expect(row(page, 121)).toContainText("a.3");
  await expect(count(page)).toHaveText("50 latest messages");

  // Paused, nothing new arrives; resumed, the socket starts again from the newest.
  await page.getByRole("button", { name: "Pause realtime mode" }).click();
  await expect(page.getByText("[Paused]")).toBeVisible();
  await page.getByRole("button", { name: "Resume realtime mode" }).click();
  await publish(nats.url, [{ subject: "a.3", data: "live two" }]);
  await expect(rows(page).first()).toContainText("live two");
});

test("realtime says why its list stopped growing when the server goes away", async ({ page, nats, seeded }) => {
  await openStream(page, seeded.connection);
  await publish(nats.url, [{ subject: "a.3", data: "live one" }]);
  await expect(rows(page).first()).toContainText("live one");
  await expect(page.getByTestId("live-messages-stopped")).toHaveCount(0);

  await nats.down();
  // The feed stops after its fifth failed fetch; a first page read again
  // meanwhile opens a new feed, which stops at once for the same reason.
  await expect(page.getByTestId("live-messages-stopped")).toHaveText(
    /^Live messages stopped: (fetching messages failed 5 times in a row: )?not connected: the connection to the NATS server is down$/,
  );
  // What the list showed stays.
  await expect(rows(page).first()).toContainText("live one");
  await expect(count(page)).toHaveText("50 latest messages");
});

test("history pages through 120 messages and filters by subject and time", async ({ page, seeded }) => {
  await openStream(page, seeded.connection);
  await switchToHistory(page);
  await expect(count(page)).toHaveText("50 fetched messages");
  await expect(rows(page).first()).toContainText("first 1");
  await scrollToEnd(page);
  await expect(count(page)).toHaveText("120 fetched messages");

  await addFilter(page, "Subject");
  const subject = page.locator("#filter-subject");
  await subject.fill("a b");
  await expect(page.getByText("Subject must not contain spaces")).toBeVisible();
  await subject.fill("a.2");
  await page.getByRole("button", { name: "Save" }).click();
  await expect(page.getByTestId("filter-chip")).toContainText("a.2");
  await expect(count(page)).toHaveText("50 fetched messages");
  await expect(rows(page).first()).toContainText("second 1");
  await scrollToEnd(page);
  await expect(count(page)).toHaveText("60 fetched messages");

  await page.getByRole("button", { name: "Clear All Filters" }).click();
  await addFilter(page, "Start Date");
  const local = await page.evaluate((iso) => {
    const d = new Date(iso);
    const pad = (n) => String(n).padStart(2, "0");
    return { date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, time: `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}` };
  }, seeded.secondStart.toISOString());
  await page.getByLabel("Date", { exact: true }).fill(local.date);
  await page.getByLabel("Time", { exact: true }).fill(local.time);
  await page.getByRole("button", { name: "Save" }).click();
  await expect(rows(page).first()).toContainText("second 1");
  await scrollToEnd(page);
  await expect(count(page)).toHaveText("60 fetched messages");
});

// The message columns are wider than the table at 1440 × 900, so users
// scroll sideways to read the payloads; the list goes on loading either way.
for (const sideways of [0, 200]) {
  for (const [how, scrollDown] of Object.entries(SCROLL_DOWN)) {
    test(`history loads all 120 messages, scrolled ${sideways} px sideways, by ${how}`, async ({ page, seeded }) => {
      await page.setViewportSize({ width: 1440, height: 900 });
      await openStream(page, seeded.connection);
      await switchToHistory(page);
      await expect(count(page)).toHaveText("50 fetched messages");
      const wide = await scroller(page).evaluate((el) => el.scrollWidth - el.clientWidth);
      expect(wide).toBeGreaterThan(200);
      await scroller(page).evaluate((el, left) => el.scrollTo({ left }), sideways);
      await expect.poll(() => scroller(page).evaluate((el) => el.scrollLeft)).toBe(sideways);

      await scrollToEnd(page, scrollDown);
      await expect(count(page)).toHaveText("120 fetched messages");
      await expect(row(page, 120)).toBeInViewport();
      if (sideways > 0) await screenshot(page, `stream-messages-sideways-${how.replaceAll(" ", "-")}-dark.png`);
    });
  }
}

// A tab that holds its mode shows the switch usable before the stream's
// settings are read (they only seed the mode of a new tab): its shortcut
// works from then on too, also while they are still on their way.
test("Ctrl+Shift+K switches the mode as soon as the switch can, before the stream's settings are read", async ({ page, backend, seeded }) => {
  const { connection } = seeded;
  await openStream(page, connection);
  await expect(count(page)).toHaveText("50 latest messages");
  const savedWorkspace = () => backend.request("GET", `/api/connections/${encodeURIComponent(connection.id)}/view-state`).then(JSON.stringify);
  await expect.poll(savedWorkspace).toContain('"realtimeModeDisabled":false');

  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(/\/streams\/ORDERS\/settings$/, async (route) => {
    await released;
    await route.continue().catch(() => {});
  });
  await page.reload();
  const history = page.getByRole("group", { name: "Mode" }).getByRole("button", { name: "History" });
  await expect(history).toBeEnabled();
  await page.keyboard.press("Control+Shift+K");
  await expect(history).toHaveAttribute("aria-pressed", "true");
  await expect(count(page)).toHaveText("50 fetched messages");
  release();
});

test("a JSON message opens highlighted in the message tab", async ({ page, backend, seeded }) => {
  await openStream(page, seeded.connection);
  await switchToHistory(page);
  await row(page, 11).click({ position: { x: 60, y: 10 } });
  await expect(page.getByTestId("tab").filter({ hasText: `11 -> ${STREAM}` })).toBeVisible();
  const editor = page.getByTestId("message-result").locator(".monaco-editor .view-lines");
  await expect(editor).toContainText('"order"');
  // Highlighted: keys, strings and keywords carry different token classes.
  await expect
    .poll(() => editor.locator("span[class^='mtk']").evaluateAll((spans) => new Set(spans.map((s) => s.className)).size))
    .toBeGreaterThan(2);
  await expect(page.getByRole("tab", { name: "Headers (0)" })).toBeVisible();

  // Next and previous move the sequence.
  await page.getByRole("button", { name: "Next message" }).click();
  await expect(editor).toContainText("first 12");
  await screenshotBothThemes(page, backend, "message-details", async () => {
    await expect(page.getByTestId("message-result").locator(".monaco-editor .view-lines")).toBeVisible();
  });
});

test("sizes read one way, the time taken is rounded and five messages share the message tab", async ({ page, backend, seeded }) => {
  // The page opens its live-traffic socket once it knows the stream, never
  // for an empty name.
  const sockets = [];
  page.on("websocket", (ws) => sockets.push(new URL(ws.url()).pathname));
  await page.setViewportSize({ width: 1100, height: 800 });
  await openStream(page, seeded.connection);
  await expect(count(page)).toHaveText("50 latest messages");
  await expect(page.getByText(/^found in /)).toHaveText(/^found in (\d+ms|\d+(\.\d{1,2})?s|\d+(\.\d+)?µs)$/);
  const size = rows(page).first().getByRole("cell").nth(3);
  await expect(size).toHaveText("9 B");
  // The size fits its column.
  expect(await size.evaluate((cell) => cell.scrollWidth <= cell.clientWidth)).toBe(true);
  expect(sockets.some((p) => p.includes("/streams//"))).toBe(false);
  expect(sockets.filter((p) => p.endsWith(`/streams/${STREAM}/live_traffic`))).toHaveLength(1);

  await page.getByRole("button", { name: "Open message by sequence/subject" }).click();
  await page.getByLabel("Messages to show").fill("1 2 3 4 5");
  const results = page.getByTestId("message-result");
  await expect(results).toHaveCount(5);
  await expect(results.first()).toContainText("Size 7 B");
  // Every panel is whole in the tab, the fifth too.
  const area = await page.getByTestId("message-results").boundingBox();
  for (const result of await results.all()) {
    const box = await result.boundingBox();
    expect(box.x + box.width).toBeLessThanOrEqual(area.x + area.width + 0.5);
  }
  await screenshotBothThemes(page, backend, "message-details-five", async () => {
    await expect(page.getByTestId("message-result")).toHaveCount(5);
  });
});

test("the traffic bar counts only the users' consumers, not the page's own live one", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, { name: "FRESH", subjects: ["f.>"], storage: "memory", num_replicas: 1 });
  await openApp(page, connection);
  await explorerEntry(page, "FRESH").dblclick();
  await expect(count(page)).toHaveText("0 latest messages");
  // A published message reaching the list proves the live consumer exists.
  await publish(nats.url, [{ subject: "f.1", data: "one" }]);
  await expect(count(page)).toHaveText("1 latest messages");
  await publish(nats.url, [{ subject: "f.1", data: "two" }]);
  const traffic = page.getByLabel("Live traffic");
  await expect(traffic.getByTestId("traffic-stat").filter({ hasText: "Messages" }).first()).toContainText("2");
  await expect(traffic.getByTestId("traffic-stat").filter({ hasText: "Consumers" })).toContainText("0");
});

test("two selected messages are deleted", async ({ page, backend, seeded }) => {
  await openStream(page, seeded.connection);
  await switchToHistory(page);
  await row(page, 2).getByLabel("Select row").check();
  await row(page, 3).getByLabel("Select row").check();
  const remove = page.getByTestId("selection-bar").getByRole("button", { name: "Delete Messages" });
  await remove.click();
  await page.getByTestId("selection-bar").getByRole("button", { name: "Click to confirm" }).click();
  await expect(page.getByText("Deleted 2 messages")).toBeVisible();
  await expect(row(page, 2)).toHaveCount(0);
  await expect(row(page, 3)).toHaveCount(0);
  await expect(row(page, 4)).toBeVisible();
  await expectStored(backend, seeded.connection, 118);

  await screenshotBothThemes(page, backend, "stream-messages", async () => {
    await expect(row(page, 4)).toBeVisible();
  });
});

for (const retention of ["workqueue", "interest"]) {
  base(`the messages of a ${retention} stream cannot be listed but are opened by sequence`, async ({ page, backend, nats }) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    const streams = `/api/connections/${encodeURIComponent(connection.id)}/streams`;
    await backend.request("POST", `${streams}/from-config`, { name: "JOBS", subjects: ["jobs.>"], storage: "memory", num_replicas: 1, retention });
    // An interest stream keeps messages only while a consumer wants them.
    await backend.request("POST", `${streams}/JOBS/consumers`, { config: { name: "worker", durable_name: "worker", ack_policy: "explicit" } });
    await publish(nats.url, [1, 2, 3].map((i) => ({ subject: "jobs.new", data: `job ${i}` })));
    await expect.poll(async () => (await backend.request("GET", `${streams}/JOBS`)).state.messages).toBe(3);

    await openApp(page, connection);
    await explorerEntry(page, "JOBS").dblclick();
    await expect(page.getByText("Cannot show the list of messages because the retention type of the stream is")).toBeVisible();
    await expect(page.getByText("You can still open individual messages.")).toBeVisible();
    const traffic = page.getByLabel("Live traffic");
    await expect(traffic.getByTestId("traffic-stat").filter({ hasText: "Messages" }).first()).toContainText("3");
    if (retention === "workqueue") {
      await screenshotBothThemes(page, backend, "stream-messages-workqueue", async () => {
        await expect(page.getByText("You can still open individual messages.")).toBeVisible();
      });
    }

    // The key of the message tab, then the sequence typed there.
    await page.getByText("You can still open individual messages.").click();
    await page.keyboard.press("o");
    await expect(page.getByTestId("tab").filter({ hasText: "Messages -> JOBS" })).toBeVisible();
    await page.getByLabel("Messages to show").fill("2");
    await expect(page.getByTestId("message-result").locator(".monaco-editor .view-lines")).toContainText("job 2");

    // And the toolbar's button, to an empty message tab beside the one showing 2.
    await expect(page.getByTestId("tab").filter({ hasText: "2 -> JOBS" })).toBeVisible();
    await page.getByTestId("tab").filter({ hasText: /^JOBS$/ }).click();
    await page.getByRole("button", { name: "Open message by sequence/subject" }).click();
    await expect(page.getByTestId("tab").filter({ hasText: "Messages -> JOBS" })).toBeVisible();
    await expect(page.getByLabel("Messages to show")).toHaveValue("");
  });
}

// Saved filter sets of the messages page, stored by the real backend, over a
// real nats-server holding real messages.
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { publish } from "./natsPublish.mjs";
import { explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const STREAM = "ORDERS";

const test = base.extend({
  // 10 messages on a.1, then 10 on a.2.
  connection: async ({ backend, nats }, use) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    const streams = `/api/connections/${encodeURIComponent(connection.id)}/streams`;
    await backend.request("POST", `${streams}/from-config`, { name: STREAM, subjects: ["a.>"], storage: "memory", num_replicas: 1 });
    const messages = (subject) => Array.from({ length: 10 }, (_, i) => ({ subject, data: `${subject} ${i + 1}` }));
    await publish(nats.url, [...messages("a.1"), ...messages("a.2")]);
    await expect.poll(async () => (await backend.request("GET", `${streams}/${STREAM}`)).state.messages).toBe(20);
    await use(connection);
  },
});

const setsPath = (connection) => `/api/connections/${encodeURIComponent(connection.id)}/streams/${STREAM}/filter-sets`;
const count = (page) => page.getByTestId("message-count");
// The answer to the page's own request on the stream's filter sets: what the
// page shows at once may come before it.
const answered = (page, method) => page.waitForResponse((r) => r.request().method() === method && r.url().includes("/filter-sets"));
const applied = (page) => page.getByTestId("applied-filter-set");
const dialog = (page) => page.getByRole("dialog");

async function openHistory(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, STREAM).dblclick();
  const history = page.getByRole("group", { name: "Mode" }).getByRole("button", { name: "History" });
  await history.click();
  await expect(history).toHaveAttribute("aria-pressed", "true");
  await expect(count(page)).toHaveText("20 fetched messages");
}

async function setSubject(page, subject) {
  const chip = page.getByTestId("filter-chip").filter({ hasText: "Subject" });
  if ((await chip.count()) === 0) {
    await page.getByRole("button", { name: "Open Filters" }).click();
    await page.getByRole("menuitem", { name: "Subject" }).click();
  } else {
    await chip.getByRole("button").first().click();
  }
  await page.locator("#filter-subject").fill(subject);
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await expect(page.getByTestId("filter-chip")).toContainText(subject);
}

test("a filter set is saved, applied on a later visit, renamed and deleted", async ({ page, backend, connection }) => {
  // A whole life of a set, with screenshots in both themes: on a busy machine
  // it takes about a minute.
  test.setTimeout(150_000);
  await openHistory(page, connection);
  await setSubject(page, "a.2");
  await expect(count(page)).toHaveText("10 fetched messages");

  await screenshotBothThemes(page, backend, "filter-set-save", async () => {
    await page.keyboard.press("Control+s");
    await expect(dialog(page).getByText("All streams in this connection")).toBeVisible();
    return dialog(page);
  });
  await expect(dialog(page).getByText(`Only for this stream (${STREAM})`)).toBeVisible();
  const save = dialog(page).getByRole("button", { name: "Save Filter Set" });
  await expect(save).toBeDisabled();
  await dialog(page).getByLabel("Name").fill("  Orders two ");
  await dialog(page).getByRole("radio", { name: "Connection" }).check();
  const created = answered(page, "POST");
  await save.click();
  await expect(dialog(page)).toBeHidden();
  await expect(applied(page)).toHaveText("Orders two");
  await created;
  const [stored] = await backend.request("GET", setsPath(connection));
  expect(stored).toMatchObject({ name: "Orders two", scope: "connection", filters: { subject: "a.2" }, connection_id: connection.id });

  // A change marks the applied set unsaved; changed back it is saved again.
  await setSubject(page, "a.1");
  await expect(applied(page)).toHaveText("Orders two(unsaved)");
  await expect(count(page)).toHaveText("10 fetched messages");
  await setSubject(page, "a.2");
  await expect(applied(page)).toHaveText("Orders two");

  // Changed filters saved into the applied set, offered first.
  await setSubject(page, "a.1");
  await page.getByRole("button", { name: "Save Filter Set" }).click();
  await expect(dialog(page).getByRole("radio", { name: "Use existing filter set" })).toBeChecked();
  await expect(dialog(page).getByRole("combobox")).toHaveText(/Orders two/);
  const saved = answered(page, "PUT");
  await dialog(page).getByRole("button", { name: "Save Filter Set" }).click();
  await expect(dialog(page)).toBeHidden();
  await expect(applied(page)).toHaveText("Orders two");
  await saved;
  const [updated] = await backend.request("GET", setsPath(connection));
  expect(updated).toMatchObject({ name: "Orders two", scope: "connection", filters: { subject: "a.1" } });

  // Another visit: nothing applied, the set is chosen from the menu's search.
  await page.getByRole("button", { name: "Clear All Filters" }).click();
  await expect(count(page)).toHaveText("20 fetched messages");
  // The page comes back as the workspace was stored: without the set.
  const savedWorkspace = () => backend.request("GET", `/api/connections/${connection.id}/view-state`).then(JSON.stringify);
  await expect.poll(savedWorkspace).toContain('"realtimeModeDisabled"');
  await expect.poll(savedWorkspace).not.toContain('"activeFilterDetails"');
  await page.reload();
  await expect(count(page)).toHaveText("20 fetched messages");
  await screenshotBothThemes(page, backend, "filter-menu", async () => {
    await page.getByRole("button", { name: "Open Filters" }).click();
    await expect(page.getByRole("menuitem", { name: "Manage Filter Sets" })).toBeVisible();
    return page.getByRole("menu", { name: "Filters" });
  });
  await page.getByPlaceholder("Search...").fill("ordrs");
  const menu = page.getByRole("menu", { name: "Filters" });
  await expect(menu.getByRole("menuitem", { name: "Subject" })).toBeHidden();
  await expect(menu.getByRole("group", { name: "Saved Filter Sets" }).getByRole("menuitem", { name: /Orders two/ })).toBeVisible();
  await page.getByPlaceholder("Search...").press("Enter");
  await expect(applied(page)).toHaveText("Orders two");
  await expect(page.getByTestId("filter-chip")).toContainText("a.1");
  await expect(count(page)).toHaveText("10 fetched messages");
  await screenshotBothThemes(page, backend, "messages-filter-set-applied", () => expect(applied(page)).toBeVisible());

  // Managing: the expanded row lists the filters; a rename is checked, then stored.
  await screenshotBothThemes(page, backend, "filter-sets-manage", async () => {
    await page.keyboard.press("f");
    await page.getByPlaceholder("Search...").press("ArrowDown");
    await page.getByPlaceholder("Search...").press("ArrowUp");
    await page.getByPlaceholder("Search...").press("Enter");
    const row = dialog(page).getByTestId("filter-set-row");
    if ((await row.getByRole("button", { name: "Expand" }).count()) > 0) await row.getByRole("button", { name: "Expand" }).click();
    await expect(row).toContainText("Start Sequence(not set)");
    return dialog(page);
  });
  const row = dialog(page).getByTestId("filter-set-row");
  await expect(row).toContainText("Connection");
  await expect(row).toContainText("Subjecta.1");
  // Escape leaves the rename, not the dialog.
  await row.getByRole("button", { name: "Rename Orders two" }).click();
  await row.getByLabel("Filter set name").press("Escape");
  await expect(row.getByLabel("Filter set name")).toBeHidden();
  await expect(row.getByRole("button", { name: "Apply" })).toBeVisible();
  await row.getByRole("button", { name: "Rename Orders two" }).click();
  const name = row.getByLabel("Filter set name");
  // The rename follows the rule of a new set's name: what can be saved can be kept.
  await name.fill("x".repeat(36));
  await expect(row.getByText("Name must be 35 characters or less")).toBeVisible();
  await name.fill(" ");
  await expect(row.getByText("Name is required")).toBeVisible();
  await name.fill("EU paid (late)");
  await row.getByLabel("Scope").selectOption("stream");
  const renaming = answered(page, "PUT");
  await name.press("Enter");
  await expect(row).toContainText("EU paid (late)");
  await expect(row).toContainText("Stream");
  await renaming;
  const [renamed] = await backend.request("GET", setsPath(connection));
  expect(renamed).toMatchObject({ name: "EU paid (late)", scope: "stream", filters: { subject: "a.1" }, stream_name: STREAM });
  // Only the scope changes: the name is kept as it is.
  await row.getByRole("button", { name: "Rename EU paid (late)" }).click();
  await row.getByLabel("Scope").selectOption("global");
  const rescoping = answered(page, "PUT");
  await row.getByRole("button", { name: "Save", exact: true }).click();
  await expect(row).toContainText("Global");
  await rescoping;
  const [rescoped] = await backend.request("GET", setsPath(connection));
  expect(rescoped).toMatchObject({ name: "EU paid (late)", scope: "global" });

  await row.getByRole("button", { name: "Delete EU paid (late)" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete Filter Set" });
  await expect(confirm).toContainText("This action cannot be undone.");
  const deleting = answered(page, "DELETE");
  await confirm.getByRole("button", { name: "Delete" }).click();
  await expect(dialog(page).getByText("No Saved Filter Sets")).toBeVisible();
  await deleting;
  expect(await backend.request("GET", setsPath(connection))).toEqual([]);
  await dialog(page).getByRole("button", { name: "Close" }).first().click();

  // The applied set is gone and was saved: its filters go with it.
  await expect(applied(page)).toBeHidden();
  await expect(page.getByTestId("filter-chip")).toHaveCount(0);
  await expect(count(page)).toHaveText("20 fetched messages");
});

test("the mode switch keeps its place on the toolbar's line as filter chips come, and a too large start sequence is refused", async ({ page, backend, connection }) => {
  await page.setViewportSize({ width: 1000, height: 800 });
  await openHistory(page, connection);
  await setSubject(page, "a.2");
  await page.getByRole("button", { name: "Open Filters" }).click();
  await page.getByRole("menuitem", { name: "Start Sequence" }).click();
  // Beyond the largest sequence a stream can have: refused, nothing is asked.
  await page.locator("#filter-sequence").fill("99999999999999999999");
  await expect(page.getByText("Sequence must be at most 18446744073709551615")).toBeVisible();
  await expect(page.getByRole("button", { name: "Save", exact: true })).toBeDisabled();
  // Above 2^53 the digits go out exactly as typed.
  const asked = page.waitForRequest((r) => r.url().includes("/messages_history") && r.url().includes("startSequence="));
  await page.locator("#filter-sequence").fill("9007199254740993");
  await page.getByRole("button", { name: "Save", exact: true }).click();
  expect(new URL((await asked).url()).searchParams.get("startSequence")).toBe("9007199254740993");
  await expect(page.getByTestId("filter-chip")).toHaveCount(2);

  const middle = async (locator) => {
    const box = await locator.boundingBox();
    return box.y + box.height / 2;
  };
  const open = await middle(page.getByRole("button", { name: "Open message by sequence/subject" }));
  expect(Math.abs((await middle(page.getByRole("group", { name: "Mode" }))) - open)).toBeLessThan(6);
  await screenshotBothThemes(page, backend, "messages-filter-chips", async () => {
    await expect(page.getByTestId("filter-chip")).toHaveCount(2);
  });
});

// Two windows of the stream's messages page. This window's list of sets is read
// before the other window changes the set and not again before the click (its
// clock stands still, so its list is not refreshed): the save must still send
// only what the user changed here, on top of the set as stored at the click.
test.describe("a save into a set another window changed just before the click", () => {
  const storeSet = (backend, connection, name, subject) =>
    backend.request("POST", setsPath(connection), { name, scope: "stream", filters: { subject } });

  async function openTwoWindows(page, context, connection) {
    await page.clock.install();
    await openHistory(page, connection);
    const other = await context.newPage();
    await openHistory(other, connection);
    return other;
  }

  async function openManage(page) {
    await page.getByRole("button", { name: "Open Filters" }).click();
    await page.getByRole("menuitem", { name: "Manage Filter Sets" }).click();
    await expect(dialog(page).getByRole("heading", { name: "Manage Saved Filter Sets" })).toBeVisible();
  }

  async function applySet(page, name) {
    await page.getByRole("button", { name: "Open Filters" }).click();
    await page.getByRole("group", { name: "Saved Filter Sets" }).getByRole("menuitem", { name: new RegExp(name) }).click();
    await expect(applied(page)).toHaveText(name);
  }

  // Saves the page's filters into the applied set.
  async function saveIntoApplied(page) {
    await page.getByRole("button", { name: "Save Filter Set" }).click();
    await expect(dialog(page).getByRole("radio", { name: "Use existing filter set" })).toBeChecked();
    const saved = answered(page, "PUT");
    await dialog(page).getByRole("button", { name: "Save Filter Set" }).click();
    expect((await saved).ok()).toBe(true);
  }

  async function rename(page, from, to) {
    await dialog(page).getByRole("button", { name: `Rename ${from}` }).click();
    const name = dialog(page).getByLabel("Filter set name");
    await name.fill(to);
    return name;
  }

  test("a rename keeps the filters the other window saved into the set", async ({ page, context, backend, connection }) => {
    await storeSet(backend, connection, "Orders", "a.1");
    const other = await openTwoWindows(page, context, connection);
    await openManage(page);
    const name = await rename(page, "Orders", "Orders renamed");
    await page.clock.pauseAt(Date.now() + 1000);

    await applySet(other, "Orders");
    await setSubject(other, "a.2");
    await saveIntoApplied(other);
    expect((await backend.request("GET", setsPath(connection)))[0].filters).toEqual({ subject: "a.2" });

    const renamed = answered(page, "PUT");
    await name.press("Enter");
    expect((await renamed).ok()).toBe(true);
    await page.clock.resume();
    expect(await backend.request("GET", setsPath(connection))).toEqual([
      expect.objectContaining({ name: "Orders renamed", scope: "stream", filters: { subject: "a.2" } }),
    ]);
    await expect(dialog(page).getByTestId("filter-set-row")).toContainText("Orders renamed");
  });

  test("saving filters into a set keeps the name the other window gave it", async ({ page, context, backend, connection }) => {
    await storeSet(backend, connection, "Orders", "a.1");
    const other = await openTwoWindows(page, context, connection);
    await applySet(page, "Orders");
    await setSubject(page, "a.2");
    await page.clock.pauseAt(Date.now() + 1000);

    await openManage(other);
    const renaming = answered(other, "PUT");
    await (await rename(other, "Orders", "Orders renamed")).press("Enter");
    expect((await renaming).ok()).toBe(true);

    await saveIntoApplied(page);
    await page.clock.resume();
    expect(await backend.request("GET", setsPath(connection))).toEqual([
      expect.objectContaining({ name: "Orders renamed", scope: "stream", filters: { subject: "a.2" } }),
    ]);
    await expect(applied(page)).toHaveText("Orders renamed");
  });

  test("a rename of a set the other window deleted stores nothing and says the set is gone", async ({ page, context, backend, connection }) => {
    await storeSet(backend, connection, "Orders", "a.1");
    const other = await openTwoWindows(page, context, connection);
    await openManage(page);
    const name = await rename(page, "Orders", "Orders renamed");
    await page.clock.pauseAt(Date.now() + 1000);

    await openManage(other);
    await dialog(other).getByRole("button", { name: "Delete Orders" }).click();
    const deleting = answered(other, "DELETE");
    await other.getByRole("dialog", { name: "Delete Filter Set" }).getByRole("button", { name: "Delete" }).click();
    expect((await deleting).ok()).toBe(true);

    await name.press("Enter");
    await page.clock.resume();
    await expect(dialog(page).getByText("This filter set no longer exists.")).toBeVisible();
    expect(await backend.request("GET", setsPath(connection))).toEqual([]);
  });
});

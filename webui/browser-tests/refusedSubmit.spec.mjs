// A submit the server or the form's rules refuse is shown where the user looks:
// the form scrolls up to the reason, which takes the focus. Real backend and
// nats-server; a short window so that the forms scroll.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

test.use({ viewport: { width: 1280, height: 600 } });

const apiPath = (connection, rest) => `/api/connections/${encodeURIComponent(connection.id)}${rest}`;
const failure = (page) => page.getByRole("alert").filter({ hasText: /^Error: / });
const dialog = (page) => page.getByRole("dialog");

// The element is on screen and nothing (a bar, a dialog) lies over it.
async function expectInSight(locator) {
  await expect(locator).toBeInViewport();
  await expect
    .poll(() =>
      locator.evaluate((el) => {
        const r = el.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + 12, r.top + 6);
        return el.contains(hit);
      }),
    )
    .toBe(true);
}

async function expectRefusalInSight(page, text) {
  await expect(failure(page)).toContainText(text);
  await expectInSight(failure(page));
  await expect(page.locator(":focus")).toContainText(text);
}

async function openCreateForm(page, search) {
  await page.keyboard.press("Control+Shift+C");
  await page.getByTestId("create-palette").getByRole("textbox").fill(search);
  await page.keyboard.press("Enter");
}

test("a bucket the server refuses to create shows why at the top of the form", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", apiPath(connection, "/kv_buckets"), { bucket: "taken", history: 2, storage: "memory" });
  await openApp(page, connection);
  await openCreateForm(page, "kv");
  const form = page.getByRole("form", { name: "KV Bucket Form" });
  await page.locator("#field-name").fill("taken");
  await page.locator("#field-history").fill("7");

  // The submit button is at the bottom of the form: clicking it scrolls there.
  await form.getByRole("button", { name: "Create KV Bucket" }).click();
  await dialog(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await expectRefusalInSight(page, "Error: ");
  await expectInSight(page.locator("#field-name"));
  expect((await backend.request("GET", apiPath(connection, "/kv_buckets/taken"))).config.max_msgs_per_subject).toBe(2);

  // Five replicas on one server: refused again, shown again from the bottom.
  // The field puts the caret at the end on focus: select its text, then type over it.
  for (const [field, text] of [["#field-name", "fresh"], ["#field-replicas", "5"]]) {
    await page.locator(field).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.type(text);
    await expect(page.locator(field)).toHaveValue(text);
  }
  await form.getByRole("button", { name: "Create KV Bucket" }).click();
  await dialog(page).getByRole("button", { name: "Create KV Bucket" }).click();
  await expectRefusalInSight(page, /replicas/i);
  await screenshotBothThemes(page, backend, "kv-form-refused", async () => {
    await expect(failure(page)).toBeInViewport();
  });
});

test("a stream the server refuses to create shows why at the top of the form", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", apiPath(connection, "/streams/from-config"), { name: "taken", subjects: ["a.>"], storage: "memory", num_replicas: 1 });
  await openApp(page, connection);
  await openCreateForm(page, "Create Stream");
  const form = page.getByRole("form", { name: "Stream Form" });
  await page.locator("#field-name").fill("taken");
  await page.locator("#field-subjects").fill("b.>");
  await page.locator("#field-subjects").press("Enter");
  await page.locator("#field-num_replicas").fill("1");

  await form.getByRole("button", { name: "Create Stream" }).click();
  await expect(dialog(page).getByTestId("stream-config-preview")).toContainText('"name": "taken"');
  await dialog(page).getByRole("button", { name: "Create Stream" }).click();
  await expectRefusalInSight(page, "Error: ");
  await expectInSight(page.locator("#field-name"));
  expect((await backend.request("GET", apiPath(connection, "/streams/taken"))).config.subjects).toEqual(["a.>"]);
  await screenshotBothThemes(page, backend, "stream-form-refused", async () => {
    await expect(failure(page)).toBeInViewport();
  });
});

test("a consumer form refused by its rules or by the server shows why where the user looks", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  await backend.request("POST", apiPath(connection, "/streams/from-config"), { name: "ORDERS", subjects: ["a.>"], storage: "memory", num_replicas: 1 });
  await backend.request("POST", apiPath(connection, "/streams/ORDERS/consumers"), { config: { name: "worker", durable_name: "worker", ack_policy: "explicit" } });
  await openApp(page, connection);
  await explorerEntry(page, "ORDERS").dblclick();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Consumers", exact: true }).click();
  await page.getByRole("button", { name: "Create Consumer" }).click();
  const submit = page.locator("form").getByRole("button", { name: "Create Consumer" });

  // No name: the focus goes to the field that says so.
  await submit.click();
  await expect(page.getByText("Consumer name is required")).toBeVisible();
  await expect(page.getByLabel("Consumer Name *")).toBeFocused();
  await expectInSight(page.getByLabel("Consumer Name *"));

  // A durable consumer of that name exists with another acknowledgment policy.
  await page.getByLabel("Consumer Name *").fill("worker");
  await page.getByLabel("Durable Name").fill("worker");
  await page.getByLabel("Acknowledgment Policy").selectOption("none");
  await submit.click();
  await expect(page.getByRole("heading", { name: "Confirm Consumer Creation" })).toBeVisible();
  await dialog(page).getByRole("button", { name: "Create Consumer" }).click();
  await expectRefusalInSight(page, "Error: ");
  expect((await backend.request("GET", apiPath(connection, "/streams/ORDERS/consumers/worker"))).config.ack_policy).toBe("Explicit");
});

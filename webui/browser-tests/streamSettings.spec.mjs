// The stream settings dialog of the messages page: a stream's own message
// transformation, run by the real backend through the shell on real messages.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { publish } from "./natsPublish.mjs";
import { explorerEntry, openApp, screenshotBothThemes } from "./steps.mjs";

const STREAM = "NOTES";

test("a command override transforms the listed messages", async ({ page, backend, nats, shell }) => {
  const connection = await storeConnection(backend, { name: "local", url: nats.url });
  const streamPath = `/api/connections/${encodeURIComponent(connection.id)}/streams/${STREAM}`;
  await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
    name: STREAM,
    subjects: ["notes.>"],
    storage: "memory",
    num_replicas: 1,
  });
  await publish(nats.url, [{ subject: "notes.a", data: "hello one" }, { subject: "notes.a", data: "hello two" }]);
  await expect.poll(async () => (await backend.request("GET", streamPath)).state.messages).toBe(2);

  await openApp(page, connection);
  await explorerEntry(page, STREAM).dblclick();
  const table = page.getByTestId("table-stream_messages");
  await expect(table).toContainText("hello two");
  // The count tells how long the backend took to find the first page.
  await expect(page.getByText(/^found in \d/)).toBeVisible();
  await expect(table.getByRole("img", { name: "Message payload transformed" })).toHaveCount(0);

  const dialog = page.getByRole("dialog", { name: "Stream Settings" });
  await screenshotBothThemes(page, backend, "stream-settings", async () => {
    await page.getByRole("button", { name: "Stream Settings" }).click();
    await expect(dialog.getByText("Message Transformation", { exact: true })).toBeVisible();
    return dialog;
  });
  await expect(dialog).toContainText(STREAM);

  // Each setting is editable only while its override is on.
  const command = dialog.getByLabel("Command", { exact: true });
  await expect(command).toBeDisabled();
  await dialog.getByRole("switch", { name: "Override Command" }).click();
  await command.fill("tr a-z A-Z");

  await expect(dialog.getByRole("button", { name: "Browse" })).toBeDisabled();
  await dialog.getByRole("switch", { name: "Override Directory" }).click();
  await shell.setAnswer(page, "dialog_open", backend.dir);
  await dialog.getByRole("button", { name: "Browse" }).click();
  await expect(dialog.getByLabel("Directory", { exact: true })).toHaveValue(backend.dir);

  const inList = dialog.getByRole("switch", { name: "Transform in List", exact: true });
  await expect(inList).toBeDisabled();
  await dialog.getByRole("switch", { name: "Override Transform in List" }).click();
  await inList.click();

  const sent = page.waitForRequest((r) => r.method() === "PUT" && r.url().endsWith(`/streams/${STREAM}/settings`));
  await dialog.getByRole("button", { name: "Save" }).click();
  expect((await sent).postDataJSON()).toEqual({
    realtime_mode_disabled: false,
    message_transformation_settings: {
      dir: backend.dir,
      command: "tr a-z A-Z",
      transform_in_lists: true,
      override_command: true,
      override_dir: true,
      override_transform_in_lists: true,
    },
  });
  await expect(dialog).toBeHidden();

  // The realtime list is fetched again, now through the command.
  await expect(table).toContainText("HELLO TWO");
  await expect(table.getByRole("img", { name: "Message payload transformed" })).toHaveCount(2);
  const stored = await backend.request("GET", `${streamPath}/settings`);
  expect(stored.message_transformation_settings).toMatchObject({ command: "tr a-z A-Z", override_command: true, transform_in_lists: true });
});

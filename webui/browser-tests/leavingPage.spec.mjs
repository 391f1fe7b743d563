// A change the page holds back for a quiet moment before it writes it is
// written when the page goes away: reloaded or closed at once after the
// change, the backend holds it. The page's clock stands still from just before
// the change, so no quiet moment ever ends before the page goes.
import { expect, storeConnection, test } from "./fixtures.mjs";
import { explorerEntry, openApp } from "./steps.mjs";

const STREAM = "ORDERS";
const settingsDialog = (page) => page.getByTestId("settings-dialog");
const tab = (page, label) => page.getByTestId("tab").filter({ hasText: label });
const viewStatePath = (connection) => `/api/connections/${encodeURIComponent(connection.id)}/view-state`;

// The tabs of the saved workspace, in every area.
function savedTabs(slot) {
  if (!slot) return [];
  return [...(slot.tabs ?? []), ...savedTabs(slot.left_or_top), ...savedTabs(slot.right_or_bottom)];
}

// The params of the saved tab labelled `label`, or undefined without one.
async function savedTabParams(backend, connection, label) {
  const state = await backend.request("GET", viewStatePath(connection)).catch(() => undefined);
  return savedTabs(state?.tab_slots).find((t) => t.label === label)?.active_child_route?.params;
}

async function openStreamMessages(page) {
  await explorerEntry(page, STREAM).dblclick();
  await expect(tab(page, STREAM)).toBeVisible();
  await expect(page.getByTestId("table-stream_messages")).toBeVisible();
}

async function openPathsSettings(page) {
  await page.keyboard.press("Control+,");
  await settingsDialog(page).getByRole("button", { name: "Paths & Shell", exact: true }).click();
  await expect(settingsDialog(page).getByLabel("NSC Path")).toBeVisible();
}

// Drags the right edge of the messages table's subject column by dx pixels.
async function widenSubjectColumn(page, dx) {
  const handle = page.getByTestId("table-stream_messages").getByRole("separator", { name: "Resize subject" });
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
}

const subjectWidth = async (backend, connection) =>
  (await savedTabParams(backend, connection, STREAM))?.table_state_stream_messages?.columnSizing?.subject;

// Each writer: what the page shows before the change (`ready`), the change
// itself, and what the backend then holds. `round` is 1 for the change before
// a reload, 2 for the one before the page is closed.
const WRITERS = [
  {
    name: "the theme",
    ready: async (page) => expect(page.getByRole("button", { name: "Toggle Theme" })).toBeEnabled(),
    change: (page) => page.getByRole("button", { name: "Toggle Theme" }).click(),
    held: ({ backend }) => backend.request("GET", "/api/ui-settings/global/theme").catch(() => undefined),
    expected: (round) => (round === 1 ? "light" : "dark"),
  },
  {
    name: "the NSC path",
    ready: openPathsSettings,
    change: (page, round) => settingsDialog(page).getByLabel("NSC Path").fill(`/opt/nsc-${round}/nsc`),
    held: async ({ backend }) => (await backend.request("GET", "/api/global_settings")).nsc.binary_path,
    expected: (round) => `/opt/nsc-${round}/nsc`,
  },
  {
    name: "a column width",
    stream: true,
    ready: openStreamMessages,
    change: (page) => widenSubjectColumn(page, 60),
    held: ({ backend, connection }) => subjectWidth(backend, connection),
    // The first width stored at all, the second 60 pixels wider.
    expected: (round, before) => (round === 1 ? expect.any(Number) : before + 60),
  },
  {
    name: "the message mode (Ctrl+Shift+K)",
    stream: true,
    ready: async (page) => {
      await openStreamMessages(page);
      await expect(page.getByRole("group", { name: "Mode" }).getByRole("button", { pressed: true })).toBeEnabled();
    },
    change: (page) => page.keyboard.press("Control+Shift+K"),
    held: async ({ backend, connection }) => (await savedTabParams(backend, connection, STREAM))?.realtimeModeDisabled,
    expected: (round) => round === 1,
  },
  {
    name: "the dashboard refresh",
    ready: async (page) => {
      const refresh = page.getByTestId("dashboard").getByTestId("refresh-button").first();
      await refresh.getByRole("button", { name: "Refresh Mode" }).click();
      await expect(page.getByRole("option", { name: "5s", exact: true })).toBeVisible();
    },
    change: (page, round) => page.getByRole("option", { name: round === 1 ? "5s" : "30s", exact: true }).click(),
    held: async ({ backend, connection }) => (await savedTabParams(backend, connection, "Dashboard"))?.refreshTime,
    expected: (round) => (round === 1 ? "5" : "30"),
  },
  {
    name: "the tabs",
    ready: (page, round) => (round === 1 ? expect(explorerEntry(page, "Account")).toBeVisible() : expect(tab(page, "Account")).toHaveAttribute("data-active", "true")),
    // Opens the account page, then closes it.
    change: (page, round) => (round === 1 ? explorerEntry(page, "Account").dblclick() : page.keyboard.press("Control+w")),
    held: async ({ backend, connection }) => (await savedTabParams(backend, connection, "Account")) !== undefined,
    expected: (round) => round === 1,
  },
];

for (const writer of WRITERS) {
  test(`${writer.name} changed just before a reload, and again just before the window closes, is stored`, async ({ page, backend, nats }) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    if (writer.stream) {
      await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
        name: STREAM,
        subjects: ["orders.>"],
        storage: "memory",
        num_replicas: 1,
      });
    }
    const world = { backend, connection };
    await page.clock.install();
    await openApp(page, connection);

    for (const round of [1, 2]) {
      await writer.ready(page, round);
      const before = await writer.held(world);
      await page.clock.pauseAt(Date.now() + 1000);
      await writer.change(page, round);
      if (round === 1) {
        await page.reload();
        await page.clock.resume();
        await expect(page.getByRole("button", { name: "Manage Connections" })).toBeVisible();
        await expect(page.getByTestId("status-dot")).toHaveAttribute("data-state", "connected");
      } else {
        await page.close({ runBeforeUnload: true });
      }
      await expect.poll(() => writer.held(world)).toEqual(writer.expected(round, before));
    }
  });
}

// Two windows on Windows, where the settings offer the shell to use. The other
// window chooses another shell; this window, whose settings were read before,
// then takes a new NSC path and goes away before the path's quiet moment ends
// (its clock stands still). Its save must keep the other window's shell.
test.describe("the NSC path typed just before the window goes away, after another window chose a shell", () => {
  test.use({ userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36" });
  const settings = (backend) => backend.request("GET", "/api/global_settings");
  const WAYS = [
    ["hidden, then closed", async (shell, page) => (await shell.hideWindow(page), shell.closeWindow(page))],
    ["closed", (shell, page) => shell.closeWindow(page)],
  ];
  for (const [how, goAway] of WAYS) {
    test(`is stored beside that shell when the window is ${how}`, async ({ page, context, backend, shell }) => {
      await page.clock.install();
      await openApp(page);
      await openPathsSettings(page);
      const other = await context.newPage();
      await openApp(other);
      await openPathsSettings(other);

      await settingsDialog(other).getByLabel("Windows Shell").selectOption("powershell");
      await expect.poll(async () => (await settings(backend)).windows_shell).toBe("powershell");
      await page.clock.pauseAt(Date.now() + 1000);
      await settingsDialog(page).getByLabel("NSC Path").fill("/opt/nsc/bin");
      await goAway(shell, page);
      await expect.poll(() => settings(backend)).toEqual({ nsc: { binary_path: "/opt/nsc/bin" }, windows_shell: "powershell" });
    });
  }
});

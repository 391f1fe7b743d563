// The stream tab's header actions, its configuration page and its relations
// graph against a real nats-server, through the real backend.
import { clusterConnectionBody, NODE_NAMES, startCluster } from "./cluster.mjs";
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { publish } from "./natsPublish.mjs";
import { expectClearOf, explorerEntry, openApp, requestsAfter, screenshotBothThemes } from "./steps.mjs";

const test = base.extend({
  // ORDERS with 5 messages, its mirror ORDERS_MIRROR and ALL, which sources it.
  connection: async ({ backend, nats }, use) => {
    const connection = await storeConnection(backend, { name: "local", url: nats.url });
    const create = (config) =>
      backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, { storage: "memory", num_replicas: 1, ...config });
    await create({ name: "ORDERS", subjects: ["a.>"] });
    await create({ name: "ORDERS_MIRROR", mirror: { name: "ORDERS" } });
    await create({ name: "ALL", sources: [{ name: "ORDERS" }] });
    await publish(nats.url, Array.from({ length: 5 }, (_, i) => ({ subject: "a.1", data: `m${i}` })));
    await use(connection);
  },
});

const view = (page, name) => page.getByRole("navigation", { name: "Views" }).getByRole("button", { name, exact: true });

async function openStream(page, connection, name) {
  await openApp(page, connection);
  await explorerEntry(page, name).dblclick();
  await expect(page.getByTestId("tab").filter({ hasText: name })).toBeVisible();
}

async function manage(page, item) {
  await page.getByRole("button", { name: "Manage Stream" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

test("config and state, then purge", async ({ page, backend, connection }) => {
  await openStream(page, connection, "ORDERS");
  await view(page, "Config & State").click();
  await expect(page.getByText("Subjects (1)")).toBeVisible();
  await expect(page.getByTestId("info-row").filter({ hasText: "Messages" }).first()).toContainText("5");
  await screenshotBothThemes(page, backend, "stream-config", async () => {
    await expect(page.getByText("Subjects (1)")).toBeVisible();
  });

  await manage(page, "Purge Messages");
  await expect(page.getByRole("dialog")).toContainText('Your are about to purge all messages in the stream "ORDERS". This action cannot be undone.');
  await expect(page.getByRole("heading", { name: "Purge Messages?" })).toBeVisible();
  await page.getByRole("button", { name: "Yes, purge messages" }).click();
  await expect(page.getByText("Messages purged")).toBeVisible();
  await expect(page.getByTestId("info-row").filter({ hasText: "Messages" }).first()).toContainText("0");
});

const card = (page, title) => page.locator("section").filter({ has: page.getByRole("heading", { name: title, exact: true }) });
const row = (section, label) => section.getByTestId("info-row").filter({ hasText: label }).first();

test("the cards of a mirror and of a stream with a source", async ({ page, backend, connection }) => {
  await openStream(page, connection, "ORDERS_MIRROR");
  await view(page, "Config & State").click();
  const mirror = card(page, "Mirror Configuration");
  await expect(row(mirror, "Source")).toContainText("ORDERS");
  await expect(row(mirror, "Message Lag")).toContainText("0");
  await expect(row(card(page, "Replication Information"), "Current Replicas")).toContainText("1");
  await expect(card(page, "Replication Information")).toContainText("No Followers");
  await expect(row(card(page, "Options"), "Allow Message Deletion")).toContainText("true");
  await expect(row(card(page, "Limits"), "Max Messages Per Subject")).toContainText("Unlimited");
  await expect(card(page, "Metadata")).toContainText("No user-defined metadata");
  await screenshotBothThemes(page, backend, "stream-config-mirror", async () => {
    const shown = card(page, "Mirror Configuration");
    await shown.scrollIntoViewIfNeeded();
    return shown;
  });
  // The source badge opens the mirrored stream.
  await row(mirror, "Source").getByRole("button").click();
  await expect(page.locator('[data-testid="tab"][data-active="true"]')).toHaveText(/^ORDERS/);

  await openStream(page, connection, "ALL");
  await view(page, "Config & State").click();
  const sources = page.getByTestId("source-streams");
  await expect(sources.getByRole("heading", { name: "Stream Sources" })).toBeVisible();
  await expect(sources).toContainText("Healthy");
  await expect(sources).toContainText("Subject Transforms (0)");
  await sources.locator("section").scrollIntoViewIfNeeded();
  await screenshotBothThemes(page, backend, "stream-config-sources", async () => {
    const shown = page.getByTestId("source-streams");
    await shown.scrollIntoViewIfNeeded();
    return shown;
  });
  // ORDERS has a tab already (from the mirror's source): View brings it forward.
  await expect(page.locator('[data-testid="tab"][data-active="true"]')).toHaveText(/ALL/);
  await sources.getByRole("button", { name: "View" }).click();
  await expect(page.locator('[data-testid="tab"][data-active="true"]')).toHaveText(/^ORDERS/);
});

test("the relations graph shows the mirror and the source", async ({ page, backend, connection }) => {
  await openStream(page, connection, "ORDERS");
  await view(page, "Relations").click();
  const nodes = page.getByTestId("relation-node");
  await expect(nodes).toHaveCount(3);
  for (const name of ["ORDERS", "ORDERS_MIRROR", "ALL"]) await expect(nodes.filter({ hasText: name }).first()).toBeVisible();
  await expect(page.locator(".react-flow__edge")).toHaveCount(2);
  const labels = page.getByTestId("relation-edge-label");
  await expect(labels.filter({ hasText: "Mirror" })).toHaveCount(1);
  await expect(labels.filter({ hasText: "Source" })).toHaveCount(1);
  // The fitted view shows every node whole, clear of the controls, the zoom
  // buttons and the legend (the fit animates: the nodes settle first).
  const graph = page.getByTestId("relations-graph");
  await expect(async () =>
    expectClearOf(graph, nodes, [graph.getByTestId("relations-controls"), graph.locator(".react-flow__controls"), page.getByTestId("relations-legend")]),
  ).toPass();
  // The info button of an edge shows the relation's configuration (clicked
  // once the fit has settled: a button still moving can be missed). It stays
  // open across the graph's refreshes, every two seconds: the second answer
  // comes long after the first one was drawn.
  await page.getByRole("button", { name: "Source details" }).click();
  await expect(page.getByText("Source Configuration")).toBeVisible();
  for (let i = 0; i < 2; i++) await page.waitForResponse((r) => r.url().includes("/streams/ORDERS/relations"));
  await expect(page.getByText("Source Configuration")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByTestId("relations-legend")).toContainText("Republish");
  await screenshotBothThemes(page, backend, "stream-relations", async () => {
    await expect(page.getByTestId("relation-node")).toHaveCount(3);
  });
});

test("deleting a stream closes its tab, and nothing asks for the stream again", async ({ page, backend, connection }) => {
  await openStream(page, connection, "ALL");
  await manage(page, "Delete Stream");
  await expect(page.getByText("This action cannot be undone. This will permanently delete the stream.")).toBeVisible();
  let deleteAnswered = false;
  page.on("response", (r) => {
    if (r.request().method() === "DELETE" && r.url().includes("/streams/ALL")) deleteAnswered = true;
  });
  const askedAgain = requestsAfter(page, /\/streams\/ALL\b/, () => deleteAnswered);
  const cleared = page.waitForResponse((r) => r.url().includes("/api/cache/clear"));
  await page.getByRole("button", { name: "Delete Stream" }).click();
  await expect(page.getByText("Stream deleted")).toBeVisible();
  await expect(page.getByTestId("tab").filter({ hasText: "ALL" })).toHaveCount(0);
  await expect.poll(async () => (await backend.request("GET", `/api/connections/${encodeURIComponent(connection.id)}/streams?limit=10`)).items.map((s) => s.config.name).sort()).toEqual(["ORDERS", "ORDERS_MIRROR"]);
  await cleared;
  await expect(explorerEntry(page, "ALL")).toHaveCount(0);
  expect(askedAgain).toEqual([]);
});

// On a real 3-node cluster: REPLICATED (R3, on every node) and PAIR (R2, with a
// node to spare); with the system-account side so that follower rows find their
// servers.
const onCluster = base.extend({
  cluster: async ({}, use) => {
    const cluster = await startCluster({ leafNode: false });
    try {
      await use(cluster);
    } finally {
      await cluster.stop();
    }
  },
  connection: async ({ backend, cluster }, use) => {
    const connection = await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", cluster.url));
    const create = (name, replicas) =>
      backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
        name,
        subjects: [`${name.toLowerCase()}.>`],
        storage: "file",
        num_replicas: replicas,
      });
    await create("REPLICATED", 3);
    await create("PAIR", 2);
    // A new stream names its followers only once they have caught up.
    for (const [name, followers] of [["REPLICATED", 2], ["PAIR", 1]]) {
      await expect
        .poll(async () => (await backend.request("GET", `/api/connections/${encodeURIComponent(connection.id)}/streams/${name}`)).cluster?.replicas?.length ?? 0, { timeout: 30_000 })
        .toBe(followers);
    }
    await use(connection);
  },
});

// Removes the first follower the dialog lists and returns its name.
async function removeFirstFollower(page, followers) {
  // A busy cluster may answer for a moment without followers (the menu item is
  // then disabled): open the menu again until the stream names them.
  await expect(async () => {
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Manage Stream" }).click();
    await expect(page.getByRole("menuitem", { name: "Remove Follower(s)" })).toBeEnabled({ timeout: 1000 });
  }).toPass({ timeout: 30_000 });
  await page.getByRole("menuitem", { name: "Remove Follower(s)" }).click();
  const dialog = page.getByTestId("remove-followers");
  await expect(dialog).toContainText("Only followers can be removed; the leader cannot be removed.");
  await expect(dialog.getByRole("checkbox")).toHaveCount(followers);
  const remove = page.getByRole("dialog").getByRole("button", { name: "Remove Followers" });
  await expect(remove).toBeDisabled();
  const follower = (await dialog.locator("label").first().innerText()).trim();
  expect(NODE_NAMES).toContain(follower);
  await dialog.getByRole("checkbox").first().check();
  await remove.click();
  const confirm = page.getByRole("dialog").filter({ hasText: "Are you sure?" });
  await expect(confirm).toContainText("You are about to remove 1 follower from the stream's RAFT cluster. This action cannot be undone.");
  await confirm.getByRole("button", { name: "Remove Followers" }).click();
  await expect(page.getByTestId("bulk-progress")).toContainText("Progress: 1 / 1");
  await expect(page.getByTestId("bulk-results")).toContainText(follower);
  return follower;
}

onCluster("removing followers of streams on a 3-node cluster", async ({ page, backend, connection }) => {
  // Two removals, each waiting on the cluster to settle the replica group.
  onCluster.setTimeout(120_000);
  // An R2 stream with a node to spare: the follower is moved away.
  await openStream(page, connection, "PAIR");
  await expect(page.getByText("R2", { exact: true })).toBeVisible();
  await removeFirstFollower(page, 1);
  await expect(page.getByText("Follower Removal Complete")).toBeVisible();
  await expect(page.getByText("1 follower removed successfully")).toBeVisible();
  await page.getByRole("dialog").getByRole("button", { name: "Close" }).first().click();

  // An R3 stream on three nodes: the server removes the follower but has no node
  // for a new replica; the results and the toast say so, and so does the stream.
  await openStream(page, connection, "REPLICATED");
  await expect(page.getByText("R3", { exact: true })).toBeVisible();
  const removed = await removeFirstFollower(page, 2);
  const shortfall = "no other server was found for a new replica: the stream runs with 2 of its 3 replicas";
  await expect(page.getByText(`1 follower removed successfully; ${shortfall}`)).toBeVisible();
  await expect(page.getByTestId("bulk-progress")).toContainText("1 success, 0 errors");
  await expect(page.getByTestId("bulk-results")).toContainText(shortfall);
  await expect(page.getByTestId("bulk-results")).not.toContainText("peer remap failed");

  await screenshotBothThemes(page, backend, "stream-remove-followers", async () => {
    if ((await page.getByTestId("remove-followers").count()) === 0) {
      await manage(page, "Remove Follower(s)");
      await page.getByTestId("remove-followers").getByRole("checkbox").first().check();
    }
    return page.getByRole("dialog");
  });

  await page.getByRole("dialog").getByRole("button", { name: /^(Close|Cancel)$/ }).first().click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await view(page, "Config & State").click();
  const replication = card(page, "Replication Information");
  await expect(row(replication, "Desired Replicas")).toContainText("3");
  await expect(row(replication, "Current Replicas")).toContainText("2");
  await expect(replication.getByTestId("follower-row")).toHaveCount(1);
  await expect(replication.getByTestId("follower-row")).not.toContainText(removed);
});

onCluster("a follower row opens its server's details", async ({ page, connection }) => {
  await openStream(page, connection, "REPLICATED");
  await view(page, "Config & State").click();
  const replication = card(page, "Replication Information");
  await expect(row(replication, "Desired Replicas")).toContainText("3");
  await expect(replication.getByTestId("follower-row")).toHaveCount(2);
  const follower = (await replication.getByTestId("follower-row").first().locator(".font-mono").innerText()).trim();
  expect(NODE_NAMES).toContain(follower);
  await expect(replication.getByTestId("follower-row").first()).toContainText("Last seen:");
  await replication.getByTestId("follower-row").first().click();
  await expect(page.getByTestId("tab").filter({ hasText: follower })).toBeVisible();
});

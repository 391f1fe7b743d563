// The pages while the connection's servers are gone and once they are back,
// against a real nats-server or cluster that the test ends and starts again.
import { clusterConnectionBody, startCluster } from "./cluster.mjs";
import { expect, storeConnection, test } from "./fixtures.mjs";
import { natsRequest, publish } from "./natsPublish.mjs";
import { explorerEntry, openApp } from "./steps.mjs";

const card = (page, title) => page.getByTestId("number-card").filter({ has: page.getByText(title, { exact: true }) });
const cardValue = (page, title) => card(page, title).getByTestId("number-card-value");
const answerOf = (page, suffix) => page.waitForResponse((r) => new URL(r.url()).pathname.endsWith(suffix));

test("an outage shows as an outage, never as empty or old data, and the pages come back with the server", async ({ page, backend, nats }) => {
  const connection = await storeConnection(backend, { name: "Local NATS", url: nats.url });
  const base = `/api/connections/${encodeURIComponent(connection.id)}`;
  // A work-queue stream of 1,000 messages and a bucket with a value, on disk so
  // that they outlast the server's restart.
  await backend.request("POST", `${base}/streams/from-config`, {
    name: "WORK",
    subjects: ["work.>"],
    retention: "workqueue",
    storage: "file",
    num_replicas: 1,
  });
  await publish(nats.url, Array.from({ length: 1000 }, (_, i) => ({ subject: "work.job", data: `job ${i}` })));
  await backend.request("POST", `${base}/kv_buckets`, { bucket: "cfg", storage: "file" });
  await backend.request("PUT", `${base}/kv_buckets/cfg/keys/k`, { value: "v" });

  await openApp(page, connection);
  await expect(cardValue(page, "KV Buckets")).toHaveText("1");
  await expect(cardValue(page, "Streams")).toHaveText("1");
  await expect(page.getByTestId("outage-banner")).toHaveCount(0);

  await nats.down();
  await expect(page.getByTestId("switcher-status")).toContainText("Connection lost");
  await expect(page.getByTestId("outage-banner")).toBeVisible();
  // The banner says why, in the words the backend reports.
  await expect(page.getByTestId("outage-reason")).toHaveText("connection to the server lost");
  // Asked again, the dashboard shows errors: no zeros, no figures from before.
  const kvStats = answerOf(page, "/kv_bucket_stats");
  const streamStats = answerOf(page, "/stream_stats");
  await page.getByTestId("dashboard").getByTestId("refresh-button").getByRole("button", { name: "Refresh", exact: true }).click();
  expect((await kvStats).status()).toBe(500);
  expect((await streamStats).status()).toBe(500);
  await expect(cardValue(page, "KV Buckets")).toHaveText("Error loading data");
  await expect(cardValue(page, "Streams")).toHaveText("Error loading data");

  // The stream opened now tells the outage rather than showing an empty stream.
  const streamAnswer = answerOf(page, "/streams/WORK");
  await explorerEntry(page, "WORK").dblclick();
  expect((await streamAnswer).status()).toBe(500);
  const failure = page.getByRole("alert").filter({ hasText: "Failed to load stream:" });
  await expect(failure).toContainText("not connected");
  await expect(page.getByText("No messages found")).toHaveCount(0);
  await expect(page.getByTestId("message-count")).toHaveCount(0);

  await nats.up();
  await expect(page.getByTestId("outage-banner")).toHaveCount(0);
  await expect(page.getByTestId("switcher-status")).toContainText("127.0.0.1");
  // The pages ask again by themselves once the connection is back.
  await expect(page.getByText("Cannot show the list of messages because the retention type of the stream is")).toBeVisible();
  await explorerEntry(page, "Dashboard").click();
  await expect(cardValue(page, "KV Buckets")).toHaveText("1");
  await expect(cardValue(page, "Streams")).toHaveText("1");
});

// A whole cluster goes down and comes back one node after another. The
// connection is back with the first node, before the cluster can answer for
// its streams: a stream tab that failed during the outage fails once more
// then, and shows the stream once the cluster answers, without Retry.
test("a stream tab that failed during a cluster outage shows the stream once the whole cluster is back", async ({ page, backend }) => {
  test.setTimeout(180_000);
  const cluster = await startCluster({ leafNode: false });
  try {
    const connection = await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", cluster.url));
    await backend.request("POST", `/api/connections/${encodeURIComponent(connection.id)}/streams/from-config`, {
      name: "ORDERS",
      subjects: ["orders.>"],
      storage: "file",
      num_replicas: 3,
    });
    await openApp(page, connection);
    await expect(explorerEntry(page, "ORDERS")).toBeVisible();

    await Promise.all(cluster.nodes.map((node) => node.stop()));
    await expect(page.getByTestId("switcher-status")).toContainText("Connection lost");
    await explorerEntry(page, "ORDERS").dblclick();
    const failure = page.getByRole("alert").filter({ hasText: "Failed to load stream:" });
    await expect(failure).toContainText("not connected");

    // One node of three: connected again, but no cluster to answer.
    const [first, ...others] = cluster.nodes;
    first.start();
    await expect(page.getByTestId("outage-banner")).toHaveCount(0);
    await expect(failure).toBeVisible();
    await expect(failure).not.toContainText("not connected");

    await Promise.all(others.map((node) => node.restart()));
    await expect(failure).toHaveCount(0, { timeout: 90_000 });
    await expect(page.getByRole("button", { name: "Manage Stream" })).toBeVisible();
    // The explorer, read while only the first node was up, lists it again too.
    await expect(explorerEntry(page, "ORDERS")).toBeVisible({ timeout: 90_000 });
  } finally {
    await cluster.stop();
  }
});

const streamRows = (page) => page.locator('[data-testid="explorer-entry"][data-entry-id^="stream-"]');
// The labels of the Streams section's rows, without their replica notes.
const rowTexts = async (page) => (await streamRows(page).allTextContents()).map((t) => t.replace(/R\d\/[A-Z]$/, ""));

// The whole cluster goes down and comes back; the node of a one-replica stream
// is slow to answer (held, as while it recovers a large stream), and the
// cluster names that stream as missing from its list meanwhile. Once that node
// answers again the explorer's stream rows are the server's streams, each
// once, none drawn over another.
test("after a cluster outage the explorer shows each of the server's streams once, on rows of their own", async ({ page, backend }) => {
  test.setTimeout(300_000);
  const cluster = await startCluster({ leafNode: false });
  try {
    const urls = cluster.nodes.map((n) => `nats://127.0.0.1:${n.ports.client}`);
    const connection = await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", urls.join(",")));
    const base = `/api/connections/${encodeURIComponent(connection.id)}`;
    const create = (config) => backend.request("POST", `${base}/streams/from-config`, { storage: "file", ...config });
    await create({ name: "ORDERS", subjects: ["orders.>"], num_replicas: 3 });
    await create({ name: "ORDERS_mirror", mirror: { name: "ORDERS" }, num_replicas: 3 });
    await create({ name: "BIG", subjects: ["big.>"], num_replicas: 1 });
    const bigLeader = (await backend.request("GET", `${base}/streams/BIG`)).cluster.leader;
    const slow = cluster.nodes.find((n) => n.name === bigLeader);
    const others = cluster.nodes.filter((n) => n !== slow);
    await openApp(page, connection);
    await expect.poll(() => rowTexts(page)).toEqual(["BIG", "ORDERS", "ORDERS_mirror"]);

    await Promise.all(cluster.nodes.map((node) => node.stop()));
    await expect(page.getByTestId("switcher-status")).toContainText("Connection lost");
    others.forEach((node) => node.start());
    await expect(page.getByTestId("outage-banner")).toHaveCount(0, { timeout: 60_000 });
    await slow.restart();
    slow.freeze();
    // Read again while BIG's node is held: the cluster's list is short of BIG.
    await expect
      .poll(async () => [...new Set(await rowTexts(page))], { timeout: 120_000 })
      .toEqual(["ORDERS", "ORDERS_mirror"]);

    slow.thaw();
    const names = JSON.parse(await natsRequest(`nats://127.0.0.1:${others[0].ports.client}`, "$JS.API.STREAM.NAMES", "{}"));
    const serverNames = names.streams.sort();
    expect(serverNames).toEqual(["BIG", "ORDERS", "ORDERS_mirror"]);
    await expect(streamRows(page).filter({ hasText: "BIG" }).first()).toBeVisible({ timeout: 120_000 });
    await expect.poll(() => rowTexts(page)).toEqual(serverNames);
    const boxes = (await Promise.all((await streamRows(page).all()).map((row) => row.boundingBox()))).sort((a, b) => a.y - b.y);
    for (let i = 1; i < boxes.length; i++) expect(boxes[i].y).toBeGreaterThanOrEqual(boxes[i - 1].y + boxes[i - 1].height);
  } finally {
    await cluster.stop();
  }
});

// The server pages against a real 3-node nats-server cluster with a system
// account and a leaf node, through the real backend.
import { clusterConnectionBody, LEAF_NAME, NODE_NAMES, respondOn, serverID, startCluster } from "./cluster.mjs";
import { expect, storeConnection, test as base } from "./fixtures.mjs";
import { expectClearOf, explorerEntry, openApp, screenshot, storeTheme } from "./steps.mjs";

const ALL_SERVERS = [...NODE_NAMES, LEAF_NAME];

const test = base.extend({
  cluster: async ({}, use) => {
    const cluster = await startCluster();
    try {
      await use(cluster);
    } finally {
      await cluster.stop();
    }
  },
  // A connection to the cluster with its system-account side, stored in the backend.
  clusterConnection: async ({ backend, cluster }, use) => {
    await use(await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", cluster.url)));
  },
});

const tabs = (page) => page.getByTestId("tab");
const view = (page, name) => page.getByRole("navigation", { name: "Views" }).getByRole("button", { name, exact: true });

async function openServers(page, connection) {
  await openApp(page, connection);
  await explorerEntry(page, "Servers").dblclick();
  await expect(tabs(page).filter({ hasText: "Servers" })).toBeVisible();
}

// A server ID as the tables show it: its first 8 characters, "..." and its last 6.
const shortId = (id) => `${id.slice(0, 8)}...${id.slice(-6)}`;

const bodyRows = (table) => table.getByRole("rowgroup").nth(1).getByRole("row");
const serverRow = (page, name) => bodyRows(page.getByTestId("table-servers_list")).filter({ hasText: name });

// Opens a server's details tab from the list and waits for its overview.
async function openDetails(page, name) {
  await serverRow(page, name).click({ position: { x: 5, y: 5 } });
  await expect(tabs(page).filter({ hasText: name })).toBeVisible();
  await expect(page.getByRole("region", { name: "General" })).toContainText(name);
}

test.describe("without a system account", () => {
  for (const theme of ["dark", "light"]) {
    test(`every server page shows the notice and asks the backend nothing (${theme} theme)`, async ({ page, backend, nats }) => {
      await storeTheme(backend, theme);
      const connection = await storeConnection(backend, { name: "plain", url: nats.url });
      const serverRequests = [];
      // Backend requests only: a script chunk may carry "servers" in its name.
      page.on("request", (r) => /\/api\/.*(\/servers|jetstream-raft-info)/.test(r.url()) && serverRequests.push(r.url()));
      await openServers(page, connection);
      for (const item of ["Overview", "Graph", "Top", "JetStream RAFT"]) {
        await view(page, item).click();
        await expect(page.getByText("No system account configured")).toBeVisible();
        await expect(page.getByText("Please configure a system account in your connection settings to view server information.")).toBeVisible();
      }
      await screenshot(page, `servers-no-system-account-${theme}.png`);
      expect(serverRequests).toEqual([]);
    });
  }
});

test.describe("a cluster of three with a leaf node", () => {
  for (const theme of ["dark", "light"]) {
    test(`every server page in the ${theme} theme`, async ({ page, backend, clusterConnection }) => {
      test.setTimeout(120_000);
      await storeTheme(backend, theme);
      await openServers(page, clusterConnection);

      // The list: the three cluster nodes and the leaf node.
      for (const name of ALL_SERVERS) await expect(serverRow(page, name)).toBeVisible();
      const strip = page.getByTestId("server-stat");
      await expect(strip.filter({ hasText: "Servers" }).first()).toContainText("4");
      await expect(strip.filter({ hasText: "JetStream Servers" })).toContainText("3");
      // A leaf node without a cluster of its own reports its name as its cluster.
      await expect(strip.filter({ hasText: "Clusters" })).toContainText("2");
      await expect(serverRow(page, NODE_NAMES[0])).toContainText("zorv-cluster");
      await expect(serverRow(page, LEAF_NAME).getByLabel("JetStream disabled")).toBeVisible();
      await expect(page.getByLabel("JetStream Metadata Leader")).toHaveCount(1);
      await screenshot(page, `servers-list-${theme}.png`);

      // The raft report of the meta group: three members, one leader.
      await view(page, "JetStream RAFT").click();
      const raft = page.getByTestId("table-servers_raft");
      for (const name of NODE_NAMES) await expect(raft).toContainText(name);
      await expect(bodyRows(raft).getByText("Leader", { exact: true })).toHaveCount(1);
      await screenshot(page, `servers-raft-${theme}.png`);

      // The graph: one cluster frame with three cards, the leaf server, and the
      // leaf groups of the servers with leaf connections.
      await view(page, "Graph").click();
      await expect(page.getByTestId("graph-cluster")).toHaveText([/zorv-cluster/, /zorv-leaf/]);
      for (const name of ALL_SERVERS) await expect(page.locator(`[data-testid=graph-server][data-name="${name}"]`)).toBeVisible();
      await expect(page.getByTestId("graph-leaf").first()).toBeVisible();
      // The leader's and the leaf groups' marks are drawn icons, not emoji a
      // machine may have no font for.
      await expect(page.getByTestId("graph-server").getByRole("img", { name: "JetStream Meta Leader" })).toHaveCount(1);
      await expect(page.getByTestId("graph-leaf").first().getByRole("img", { name: "Leaf nodes" })).toBeVisible();
      await expect(page.getByTestId("graph-legend")).toBeVisible();
      const diagram = page.getByTestId("servers-graph");
      await expectClearOf(diagram, diagram.locator(".react-flow__node"), [
        diagram.locator(".react-flow__panel.top.left"),
        diagram.locator(".react-flow__controls"),
        page.getByTestId("graph-legend"),
      ]);
      await screenshot(page, `servers-graph-${theme}.png`);

      // Details of node 0, which takes the leaf node's two connections.
      await view(page, "Overview").click();
      await openDetails(page, NODE_NAMES[0]);
      for (const card of ["General", "Stats", "JetStream", "Utilization", "Limits"]) {
        await expect(page.getByRole("region", { name: card })).toBeVisible();
      }
      await expect(page.getByRole("region", { name: "General" })).toContainText("zorv-cluster");
      await expect(page.getByRole("region", { name: "General" })).toContainText("SYS");
      // Bytes with one fraction digit: 1,048,576 bytes read 1.0 MB.
      await expect(page.getByRole("region", { name: "Limits" })).toContainText("1.0 MB");
      await screenshot(page, `server-details-overview-${theme}.png`);

      await view(page, "Leaf Nodes").click();
      const leafs = page.getByTestId("table-server_leafs");
      await expect(bodyRows(leafs)).toHaveCount(2);
      await expect(leafs).toContainText("APP");
      await expect(leafs).toContainText("SYS");
      await expect(page.getByText("2 Leaf Nodes")).toBeVisible();
      await screenshot(page, `server-details-leafs-${theme}.png`);

      for (const item of ["Inbound Gateways", "Outbound Gateways"]) {
        await view(page, item).click();
        await expect(page.getByText("No data available")).toBeVisible();
      }
      await screenshot(page, `server-details-gateways-${theme}.png`);

      // The live view: a row per server with a chart per metric.
      await tabs(page).filter({ hasText: "Servers" }).click();
      await view(page, "Top").click();
      await page.getByRole("button", { name: "Start Monitoring" }).click();
      const top = page.getByTestId("table-servers_top");
      for (const name of ALL_SERVERS) await expect(bodyRows(top).filter({ hasText: name })).toBeVisible();
      await expect.poll(() => cpuPoints(page)).toBeGreaterThanOrEqual(3);
      await screenshot(page, `servers-top-${theme}.png`);
      await page.getByRole("button", { name: "Stop Monitoring" }).click();
      await expect(page.getByRole("button", { name: "Start Monitoring" })).toBeVisible();
    });
  }
});

test.describe("opening and arranging", () => {
  test("an Alt-click on a server row opens its details as an overlay panel of the same tab", async ({ page, clusterConnection }) => {
    await openServers(page, clusterConnection);
    await serverRow(page, NODE_NAMES[2]).click({ position: { x: 5, y: 5 }, modifiers: ["Alt"] });
    await expect(page.getByText(/zorv-node-2 \(ID: N[A-Z0-9]+\)/)).toBeVisible();
    await expect(tabs(page).filter({ hasText: NODE_NAMES[2] })).toHaveCount(0);
    await expect(page.getByRole("region", { name: "General" })).toContainText(NODE_NAMES[2]);
  });

  test("a dragged graph card keeps its place after the list refreshes and the page reloads; a click focuses it", async ({ page, backend, clusterConnection }) => {
    await openServers(page, clusterConnection);
    await view(page, "Graph").click();
    const card = page.locator(`[data-testid=graph-server][data-name="${NODE_NAMES[1]}"]`);
    // The card's place in the diagram (not on the screen, which follows the view).
    const place = () => card.locator("xpath=ancestor::div[contains(@class,'react-flow__node')][1]").evaluate((n) => n.style.transform);
    await expect(card).toBeVisible();
    const computed = await place();
    const box = await card.boundingBox();
    await card.hover({ position: { x: 60, y: 40 } });
    await page.mouse.down();
    await page.mouse.move(box.x + 100, box.y + 70, { steps: 5 });
    await page.mouse.up();
    const dragged = await place();
    expect(dragged).not.toBe(computed);
    // The refresh control fetches the list every 2 s: the card stays put.
    await page.waitForResponse((r) => r.url().includes("/servers?"));
    expect(await place()).toBe(dragged);

    await card.click({ position: { x: 60, y: 40 } });
    await expect(card).toHaveAttribute("data-focused", "true");
    await expect(page.getByText("Focus: Active (click to clear)")).toBeVisible();

    const savedWorkspace = () => backend.request("GET", `/api/connections/${clusterConnection.id}/view-state`).then(JSON.stringify);
    await expect.poll(savedWorkspace).toContain('"focusedServerId"');
    await page.reload();
    await expect(card).toHaveAttribute("data-focused", "true");
    expect(await place()).toBe(dragged);
  });
});

// The number of points of the first server's CPU chart.
const cpuPoints = async (page) =>
  Number(await page.getByTestId("table-servers_top").locator("[data-testid=cell-cpu] [data-points]").first().getAttribute("data-points"));

test.describe("live view", () => {
  test("charts grow each second and go on after the page reloads and its socket joins the watch again", async ({ page, backend, clusterConnection }) => {
    test.setTimeout(120_000);
    await openServers(page, clusterConnection);
    await view(page, "Top").click();
    await page.getByRole("button", { name: "Start Monitoring" }).click();
    await expect.poll(() => cpuPoints(page)).toBeGreaterThanOrEqual(3);
    const before = await cpuPoints(page);
    await expect.poll(() => cpuPoints(page)).toBeGreaterThan(before);

    // A new page gets the tab back from the saved workspace with the watch's ID;
    // its socket receives the history so far, then new samples.
    const savedWorkspace = () => backend.request("GET", `/api/connections/${clusterConnection.id}/view-state`).then(JSON.stringify);
    await expect.poll(savedWorkspace).toContain('"activityId"');
    const collected = await cpuPoints(page);
    await page.reload();
    await expect.poll(() => cpuPoints(page)).toBeGreaterThanOrEqual(collected);
    const rejoined = await cpuPoints(page);
    await expect.poll(() => cpuPoints(page)).toBeGreaterThan(rejoined);
    await expect(page.getByRole("button", { name: "Stop Monitoring" })).toBeVisible();

    // A cell's chart opens the whole history of that metric.
    await page.getByRole("button", { name: `CPU history of ${NODE_NAMES[0]}` }).click();
    const chart = page.getByTestId("history-chart");
    await expect(chart.locator(".recharts-area-area")).toBeVisible();
    await expect.poll(async () => Number(await chart.getAttribute("data-points"))).toBeGreaterThan(rejoined);
    await screenshot(page, "servers-top-history-dark.png");
  });

  test("a killed server is marked; restarted with a new ID it takes its old row's place, also after leaving the view", async ({ page, cluster, clusterConnection }) => {
    test.setTimeout(120_000);
    const node = cluster.nodes[2];
    const name = NODE_NAMES[2];
    const oldID = await serverID(node);
    await openServers(page, clusterConnection);
    await view(page, "Top").click();
    await page.getByRole("button", { name: "Start Monitoring" }).click();
    const top = page.getByTestId("table-servers_top");
    const row = bodyRows(top).filter({ hasText: name });
    await expect(row).toContainText(shortId(oldID));
    for (const server of ALL_SERVERS) await expect(bodyRows(top).filter({ hasText: server })).toBeVisible();
    await expect(row.getByText("Not responding")).toHaveCount(0);

    await node.stop();
    await expect(row.getByText("Not responding")).toBeVisible();
    await expect(bodyRows(top).filter({ hasText: "Not responding" })).toHaveCount(1);
    await screenshot(page, "servers-top-dead-server-dark.png");

    await node.restart();
    const newID = await serverID(node);
    expect(newID).not.toBe(oldID);
    await expect(row).toContainText(shortId(newID), { timeout: 30_000 });
    await expect(row).toHaveCount(1);
    await expect(row.getByText("Not responding")).toHaveCount(0);
    await expect(top).not.toContainText(shortId(oldID));

    // Leaving the view and coming back joins the watch again: one row per server.
    await view(page, "Overview").click();
    await view(page, "Top").click();
    await expect(row).toContainText(shortId(newID));
    await expect(bodyRows(top)).toHaveCount(ALL_SERVERS.length);
    await expect(top).not.toContainText(shortId(oldID));
  });

  test("a killed meta leader loses its star to the leader the others elect", async ({ page, backend, cluster }) => {
    test.setTimeout(120_000);
    const jsz = async (node) => (await fetch(`http://127.0.0.1:${node.ports.monitor}/jsz`)).json();
    const leaderName = (await jsz(cluster.nodes[0])).meta_cluster.leader;
    const leader = cluster.nodes.find((n) => n.name === leaderName);
    // The connection goes through a node that stays up.
    const through = cluster.nodes.find((n) => n !== leader);
    const connection = await backend.request("POST", "/api/connections", clusterConnectionBody("cluster", `nats://127.0.0.1:${through.ports.client}`));
    await openServers(page, connection);
    await view(page, "Top").click();
    await page.getByRole("button", { name: "Start Monitoring" }).click();
    const top = page.getByTestId("table-servers_top");
    const star = top.getByRole("img", { name: "JetStream Meta Leader" });
    const row = (name) => bodyRows(top).filter({ hasText: name });
    await expect(row(leaderName).getByRole("img", { name: "JetStream Meta Leader" })).toBeVisible();
    await expect(star).toHaveCount(1);

    await leader.stop();
    await expect(row(leaderName).getByText("Not responding")).toBeVisible();
    await expect(row(leaderName).getByRole("img", { name: "JetStream Meta Leader" })).toHaveCount(0);
    const others = NODE_NAMES.filter((n) => n !== leaderName);
    await expect.poll(async () => (await Promise.all(others.map((n) => row(n).getByRole("img", { name: "JetStream Meta Leader" }).count()))).reduce((a, b) => a + b)).toBe(1);
    await expect(star).toHaveCount(1);
    await screenshot(page, "servers-top-new-meta-leader-dark.png");
  });

  test("stopping before the socket's first message still stops the watch in the backend", async ({ page, backend, clusterConnection }) => {
    // The first message of the statistics socket is held back until the page has
    // been told to stop.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let watchID;
    let resolveFirst;
    const firstMessage = new Promise((resolve) => (resolveFirst = resolve));
    // In place before the page loads, so that no socket slips past it.
    await page.routeWebSocket(/\/servers\/stats\/watch/, (ws) => {
      const server = ws.connectToServer();
      server.onMessage(async (message) => {
        const frame = JSON.parse(message);
        if (frame[0]?.type === "connection") {
          watchID = frame[0].data.activity_id;
          resolveFirst();
        }
        await released;
        ws.send(message);
      });
    });
    await openServers(page, clusterConnection);
    await view(page, "Top").click();
    await page.getByRole("button", { name: "Start Monitoring" }).click();
    await firstMessage;
    await page.getByRole("button", { name: "Stop Monitoring" }).click();
    await expect(page.getByRole("button", { name: "Start Monitoring" })).toBeVisible();

    const stopped = page.waitForResponse((r) => r.request().method() === "PUT" && r.url().includes(`/servers/stats/watch/${watchID}/stop`));
    release();
    expect((await stopped).status()).toBe(204);
    // The watch is gone: stopping it again is refused.
    await expect(backend.request("PUT", `/api/connections/${clusterConnection.id}/servers/stats/watch/${watchID}/stop`)).rejects.toThrow(
      /500.*activity not found/,
    );
  });
});

test.describe("reload", () => {
  async function reload(page, connection, name) {
    await openServers(page, connection);
    await openDetails(page, name);
    await page.getByRole("button", { name: "Manage Server" }).click();
    await page.getByRole("menuitem", { name: /Reload Server Config/ }).click();
    const dialog = page.getByRole("dialog", { name: "Reload the Server Config?" });
    await expect(dialog).toContainText(name);
    await dialog.getByRole("button", { name: "Reload Server Config" }).click();
    return dialog;
  }

  test("a server without the reload request leaves the confirmation open with the backend's error", async ({ page, clusterConnection }) => {
    const dialog = await reload(page, clusterConnection, NODE_NAMES[1]);
    await expect(dialog.getByRole("alert")).toContainText("ensure that the account user has system privileges");
    await expect(dialog).toBeVisible();
    await screenshot(page, "server-reload-failed-dark.png");
  });

  test("a server that answers (a test responder on its reload subject) gets the success toast", async ({ page, cluster, clusterConnection }) => {
    const node = cluster.nodes[2];
    const responder = await respondOn(node, `$SYS.REQ.SERVER.${await serverID(node)}.RELOAD`);
    try {
      const dialog = await reload(page, clusterConnection, NODE_NAMES[2]);
      await expect(page.getByText("Server config reload request sent")).toBeVisible();
      await expect(dialog).toHaveCount(0);
      expect(responder.requests).toHaveLength(1);
    } finally {
      responder.close();
    }
  });
});

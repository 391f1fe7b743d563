// UI benchmark: the live server view following a 3-node nats-server cluster in
// headless Chromium, against the real backend: the share of wall time the page's
// main thread spent in tasks (from the DevTools performance metrics), over windows
// of BENCH_UI_SECONDS (10) seconds in rounds, quiet (limit 10%) and with the CPU
// throttled as on a slow laptop. A last window with the window chrome's
// running-activity animations paused tells how much of that share is theirs.
import { clusterConnectionBody } from "../browser-tests/cluster.mjs";
import { atMost, Rounds, SLOW_LAPTOP, value } from "./paired.mjs";
import { runMain, withPage, withSession } from "./session.mjs";

const SECONDS = Number(process.env.BENCH_UI_SECONDS ?? 10);
const CHROME_ANIMATIONS = ".activity-pulse, .activity-pulse > svg, .activity-dot, .animate-pulse { animation: none !important; }";
const LIMIT_PERCENT = 10;
const SETUP_TIMEOUT_MS = 60_000;

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value;
}

// Main-thread task seconds and wall seconds over a window of `seconds`.
async function busyOver(cdp, seconds) {
  const startTask = await taskSeconds(cdp);
  const startWall = performance.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return { busy: (await taskSeconds(cdp)) - startTask, wall: (performance.now() - startWall) / 1000 };
}

async function main() {
  await withSession({ nats: "cluster" }, async (session) => {
    const connection = await session.backend.request("POST", "/api/connections", clusterConnectionBody("bench", session.nats.url));
    await withPage(session, { viewport: { width: 1600, height: 900 } }, (page, context) => watchLiveView(page, context, connection));
  });
}

async function watchLiveView(page, context, connection) {
  page.setDefaultTimeout(SETUP_TIMEOUT_MS);
  await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
  await page.getByTestId("explorer-entry").filter({ has: page.getByText("Servers", { exact: true }) }).dblclick();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Top", exact: true }).click();
  await page.getByRole("button", { name: "Start Monitoring" }).click();
  const rows = page.getByTestId("table-servers_top").getByRole("rowgroup").nth(1).getByRole("row");
  await page.waitForFunction(() => document.querySelectorAll("[data-testid=table-servers_top] [data-points]").length >= 3 * 11);
  const serverCount = await rows.count();

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const busyPercent = async (rate) => {
    await cdp.send("Emulation.setCPUThrottlingRate", { rate });
    const { busy, wall } = await busyOver(cdp, SECONDS);
    return (busy / wall) * 100;
  };
  const rounds = new Rounds(`live server view, ${serverCount} servers: main thread busy over ${SECONDS} s windows`, { maxRounds: 10, warmup: 0 });
  for (const rate of [1, SLOW_LAPTOP]) {
    rounds.add(`${rate}x`, () => busyPercent(rate), "%");
    const how = rate === 1 ? "" : `, CPU throttled ${rate}x`;
    rounds.figure(`live server view, main thread busy${how}`, value(`${rate}x`, "%"), rate === 1 ? atMost(LIMIT_PERCENT) : undefined);
  }
  await rounds.run();
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  const points = await page.getByTestId("table-servers_top").locator("[data-testid=cell-cpu] [data-points]").first().getAttribute("data-points");
  await page.addStyleTag({ content: CHROME_ANIMATIONS });
  const paused = await busyOver(cdp, SECONDS);
  await page.getByRole("button", { name: "Stop Monitoring" }).click();
  console.log(`    chart points at the end: ${points}; with the chrome's running-activity animations paused (${paused.wall.toFixed(1)} s): ${((paused.busy / paused.wall) * 100).toFixed(1)}% busy`);
}

runMain(main);

// UI benchmark: the stream messages page showing 50 messages of 10 KiB each in
// headless Chromium against the real backend and nats-server. Prints the time
// from the arrival of the first page of messages to its painted rows.
import { chromium } from "@playwright/test";
import { connectionBody } from "../browser-tests/fixtures.mjs";
import { publish } from "../browser-tests/natsPublish.mjs";
import { Backend, CHROMIUM, startNats, startStaticServer } from "../browser-tests/processes.mjs";
import { FakeShell } from "../browser-tests/shellBridge.mjs";
import { paintProbe } from "./paintProbe.mjs";

const RUNS = Number(process.env.BENCH_UI_RUNS ?? 5);
const MESSAGES = 50;
const PAYLOAD = "x".repeat(10 * 1024);
const TARGET_MS = 200;

// Recorded in the page: when the first page of messages has arrived, and when
// its rows have been painted (two frames after the last row is in the document).
const PROBE = paintProbe("/messages\\?size=50", '[data-testid="table-stream_messages"] [role="row"][tabindex]');

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

async function main() {
  const web = await startStaticServer();
  const nats = await startNats();
  const backend = new Backend({ origin: web.origin });
  await backend.start();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const connection = await backend.request("POST", "/api/connections", connectionBody({ name: "Bench", url: nats.url }));
    await backend.request("POST", `/api/connections/${connection.id}/streams/from-config`, { name: "BENCH", subjects: ["bench.>"], storage: "memory", num_replicas: 1 });
    await publish(nats.url, Array.from({ length: MESSAGES }, (_, i) => ({ subject: `bench.${i % 5}`, data: PAYLOAD })));
    const times = [];
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, baseURL: web.origin });
      await new FakeShell({ port: backend.port, token: backend.token, dir: backend.dir, logDir: backend.logDir }).installInto(context);
      await context.addInitScript({ content: PROBE });
      const page = await context.newPage();
      await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
      await page.getByTestId("explorer-entry").filter({ hasText: "BENCH" }).dblclick();
      await page.waitForFunction(() => window.__bench.painted !== undefined, null, { timeout: 60_000 });
      const { arrived, painted } = await page.evaluate(() => window.__bench);
      times.push(painted - arrived);
      await context.close();
    }
    const m = mean(times);
    console.log(
      `messages page, ${MESSAGES} messages of 10 KiB: rows painted ${m.toFixed(1)} ms after the data arrived (mean), max ${Math.max(...times).toFixed(1)} ms over ${RUNS} runs (target ≤ ${TARGET_MS} ms, ratio ${(m / TARGET_MS).toFixed(2)})`,
    );
    if (m > TARGET_MS) process.exitCode = 1;
  } finally {
    await browser.close();
    await backend.stop();
    await nats.stop();
    await web.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

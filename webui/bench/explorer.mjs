// UI benchmark: the explorer with 2,500 streams in headless Chromium against the
// real backend and nats-server. Prints the time from the stream list's arrival to
// the first painted rows, the frame times while scrolling the list end to end,
// and the gzip sizes of the production bundle's main script and lazy chunks.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { chromium } from "@playwright/test";
import { connectionBody } from "../browser-tests/fixtures.mjs";
import { Backend, CHROMIUM, distDir, startNats, startStaticServer } from "../browser-tests/processes.mjs";
import { FakeShell } from "../browser-tests/shellBridge.mjs";
import { paintProbe } from "./paintProbe.mjs";
import { createStreams } from "../browser-tests/steps.mjs";

const STREAMS = Number(process.env.BENCH_UI_STREAMS ?? 2500);
const RUNS = Number(process.env.BENCH_UI_RUNS ?? 3);
const FIRST_ROWS_TARGET_MS = 150;
const FRAME_TARGET_MS = 1000 / 60;

// Recorded in the page: when the explorer's stream list has arrived, and when its
// first rows have been painted (two frames after they are in the document).
const PROBE = paintProbe(`/streams\\?.*limit=${STREAMS >= 2500 ? 2500 : STREAMS}`, '[data-entry-id^="stream-"]');

// Scrolls the explorer list from top to bottom one step per frame; returns the frame times.
const SCROLL = `(async () => {
  const list = document.querySelector('[data-testid="explorer-list"]');
  const frames = [];
  let last = await new Promise((r) => requestAnimationFrame(r));
  while (list.scrollTop + list.clientHeight < list.scrollHeight - 1) {
    list.scrollTop += 120;
    const now = await new Promise((r) => requestAnimationFrame(r));
    frames.push(now - last);
    last = now;
  }
  return frames;
})()`;

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

function bundleSizes() {
  const html = readFileSync(path.join(distDir, "index.html"), "utf8");
  const main = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1];
  const assets = path.join(distDir, "assets");
  const sizes = readdirSync(assets)
    .filter((f) => f.endsWith(".js"))
    .map((f) => ({ file: f, gzip: gzipSync(readFileSync(path.join(assets, f))).length }));
  const mainSize = sizes.find((s) => s.file === main);
  const mainText = readFileSync(path.join(assets, main), "utf8");
  return { main: mainSize, lazy: sizes.filter((s) => s.file !== main).sort((a, b) => b.gzip - a.gzip), monacoInMain: /monaco|editor\.worker/i.test(mainText) };
}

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
    const t = performance.now();
    await backend.request("PUT", `/api/connections/${connection.id}/connect`);
    await createStreams(backend, connection, Array.from({ length: STREAMS }, (_, i) => `bench${String(i).padStart(5, "0")}`));
    console.log(`streams created: ${STREAMS} in ${((performance.now() - t) / 1000).toFixed(1)} s`);

    const firstRows = [];
    const frames = [];
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, baseURL: web.origin });
      await new FakeShell({ port: backend.port, token: backend.token, dir: backend.dir, logDir: backend.logDir }).installInto(context);
      await context.addInitScript({ content: PROBE });
      const page = await context.newPage();
      await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
      await page.waitForFunction(() => window.__bench.painted !== undefined, null, { timeout: 60_000 });
      const { arrived, painted } = await page.evaluate(() => window.__bench);
      firstRows.push(painted - arrived);
      await page.waitForFunction((n) => document.querySelector('[data-testid="section-streams"]')?.textContent?.includes(`(${n}`), Math.min(STREAMS, 2500));
      frames.push(...(await page.evaluate(SCROLL)));
      await context.close();
    }

    const first = mean(firstRows);
    console.log(`first painted rows after the list arrived: mean ${first.toFixed(1)} ms, max ${Math.max(...firstRows).toFixed(1)} ms over ${RUNS} runs (target ≤ ${FIRST_ROWS_TARGET_MS} ms, ratio ${(first / FIRST_ROWS_TARGET_MS).toFixed(2)})`);
    const frame = mean(frames);
    console.log(
      `scrolling ${frames.length} frames end to end: mean frame ${frame.toFixed(2)} ms (${(1000 / frame).toFixed(1)} fps), p95 ${pct(frames, 95).toFixed(2)} ms, max ${Math.max(...frames).toFixed(2)} ms (target ${FRAME_TARGET_MS.toFixed(2)} ms, ratio ${(frame / FRAME_TARGET_MS).toFixed(2)})`,
    );
    const b = bundleSizes();
    console.log(`main script ${b.main.file}: ${(b.main.gzip / 1024).toFixed(1)} KiB gzip; editor library in main: ${b.monacoInMain ? "yes" : "no"}`);
    const lazyTotal = b.lazy.reduce((n, s) => n + s.gzip, 0);
    console.log(`lazy chunks: ${b.lazy.length}, ${(lazyTotal / 1024).toFixed(1)} KiB gzip in all; largest:`);
    for (const s of b.lazy.slice(0, 5)) console.log(`  ${s.file}: ${(s.gzip / 1024).toFixed(1)} KiB gzip`);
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

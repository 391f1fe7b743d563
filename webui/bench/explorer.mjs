// UI benchmark: the explorer with 2,500 streams in headless Chromium against the
// real backend and nats-server, in rounds, quiet and with the CPU throttled as on
// a slow laptop: the time from the stream list's arrival to the first painted
// rows, and the frame rate while scrolling the list. Prints the gzip sizes of the
// production bundle's main script and lazy chunks too.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { connectionBody } from "../browser-tests/fixtures.mjs";
import { distDir } from "../browser-tests/processes.mjs";
import { createStreams } from "../browser-tests/steps.mjs";
import { atLeast, atMost, Rounds, SLOW_LAPTOP, value } from "./paired.mjs";
import { paintProbe } from "./paintProbe.mjs";
import { runMain, withPage, withSession } from "./session.mjs";

const STREAMS = Number(process.env.BENCH_UI_STREAMS ?? 2500);
const SCROLL_FRAMES = 180;
const FIRST_ROWS_TARGET_MS = 150;
const FPS_TARGET = 60;
// Frames come at the display's 60 Hz at best; a mean within 2% of it is 60 fps.
const FPS_TOLERANCE = 0.98;

// Recorded in the page: when the explorer's stream list has arrived (the
// explorer asks for a page of up to 2,500, whatever the count), and when its
// first rows have been painted (two frames after they are in the document).
const PROBE = paintProbe("/streams\\?.*limit=\\d+", '[data-entry-id^="stream-"]');

// Scrolls the explorer list one step per frame for `frames` frames (back to the
// top at the end); answers the frame rate.
const SCROLL = `(async (frames) => {
  const list = document.querySelector('[data-testid="explorer-list"]');
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const first = await frame();
  let last = first;
  for (let i = 0; i < frames; i++) {
    list.scrollTop = list.scrollTop + list.clientHeight >= list.scrollHeight - 1 ? 0 : list.scrollTop + 120;
    last = await frame();
  }
  return (frames * 1000) / (last - first);
})`;

function bundleSizes() {
  const html = readFileSync(path.join(distDir, "index.html"), "utf8");
  const main = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1];
  const assets = path.join(distDir, "assets");
  const sizes = readdirSync(assets)
    .filter((f) => f.endsWith(".js"))
    .map((f) => ({ file: f, gzip: gzipSync(readFileSync(path.join(assets, f))).length }));
  const mainSize = sizes.find((s) => s.file === main);
  // The main script names the editor's chunks (to load them) and its class
  // names (to tell its elements); its code would bring its factory.
  const mainText = readFileSync(path.join(assets, main), "utf8");
  return { main: mainSize, lazy: sizes.filter((s) => s.file !== main).sort((a, b) => b.gzip - a.gzip), monacoInMain: /createDiffEditor|MonacoEnvironment/.test(mainText) };
}

function printBundleSizes() {
  const b = bundleSizes();
  console.log(`main script ${b.main.file}: ${(b.main.gzip / 1024).toFixed(1)} KiB gzip; editor library in main: ${b.monacoInMain ? "yes" : "no"}`);
  const lazyTotal = b.lazy.reduce((n, s) => n + s.gzip, 0);
  console.log(`lazy chunks: ${b.lazy.length}, ${(lazyTotal / 1024).toFixed(1)} KiB gzip in all; largest:`);
  for (const s of b.lazy.slice(0, 5)) console.log(`  ${s.file}: ${(s.gzip / 1024).toFixed(1)} KiB gzip`);
}

async function main() {
  await withSession({ nats: "server" }, async (session) => {
    const { backend, nats } = session;
    const connection = await backend.request("POST", "/api/connections", connectionBody({ name: "Bench", url: nats.url }));
    const t = performance.now();
    await backend.request("PUT", `/api/connections/${connection.id}/connect`);
    await createStreams(backend, connection, Array.from({ length: STREAMS }, (_, i) => `bench${String(i).padStart(5, "0")}`));
    console.log(`streams created: ${STREAMS} in ${((performance.now() - t) / 1000).toFixed(1)} s`);

    // One page: its first rows, then scrolling.
    const explore = (rate) =>
      withPage(session, { rate, probe: PROBE }, async (page) => {
        await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
        await page.waitForFunction(() => window.__bench.painted !== undefined, null, { timeout: 120_000 });
        const { arrived, painted } = await page.evaluate(() => window.__bench);
        await page.waitForFunction((n) => document.querySelector('[data-testid="section-streams"]')?.textContent?.includes(`(${n}`), Math.min(STREAMS, 2500));
        // Scrolling starts once the first screen is complete: the open tab (the
        // connection's dashboard) is drawn and nothing shows a spinner. A scroll
        // begun while the page is still being set up would measure the setting up.
        await page.waitForFunction(() => document.querySelector('[data-testid="dashboard"]') && !document.querySelector(".animate-spin"));
        const fps = await page.evaluate(`${SCROLL}(${SCROLL_FRAMES})`);
        return { "first rows": painted - arrived, fps };
      });

    const rounds = new Rounds(`explorer with ${STREAMS} streams: first rows after the list arrived, and ${SCROLL_FRAMES} frames of scrolling`);
    const units = { "first rows": "ms", fps: "fps" };
    for (const rate of [1, SLOW_LAPTOP]) {
      rounds.add(`${rate}x`, () => explore(rate), units);
      const how = rate === 1 ? "" : `, CPU throttled ${rate}x`;
      rounds.figure(`explorer first rows, ${STREAMS} streams${how}`, value(`${rate}x.first rows`), rate === 1 ? atMost(FIRST_ROWS_TARGET_MS) : undefined);
      rounds.figure(`explorer scrolling, ${STREAMS} streams${how}`, value(`${rate}x.fps`, "fps"), rate === 1 ? atLeast(FPS_TARGET * FPS_TOLERANCE) : undefined);
    }
    await rounds.run();
    printBundleSizes();
  });
}

runMain(main);

// The web UI's first screen in headless Chromium: from navigation start until
// "Manage Connections" shows, in paired rounds with a trivial page that shows
// the same text, measured the same way; quiet and with the CPU throttled as on
// a slow laptop. And the gzip size of the JavaScript the page fetched before
// its first screen.
//
// The UI is served from webui/dist by the browser tests' static server and
// reaches a real zorv-backend through their fake shell bridge.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { distDir } from "../browser-tests/processes.mjs";
import { atMost, difference, report, Rounds, SLOW_LAPTOP } from "./paired.mjs";
import { runMain, withPage, withSession } from "./session.mjs";

const MARK = "Manage Connections";
const TARGETS = { 1: 100, [SLOW_LAPTOP]: 400 };
const SCRIPT_TARGET_KIB = 100;

// Records, on the page's own clock, when the mark first appears.
const watchScript = `(() => {
  const seen = () => document.querySelector('[aria-label="${MARK}"]') ||
    [...document.querySelectorAll("h1")].find((h) => h.textContent === "${MARK}");
  const observer = new MutationObserver(() => {
    if (window.__firstScreenAt === undefined && seen()) {
      window.__firstScreenAt = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true, attributes: true });
})();`;

const TRIVIAL = `<!doctype html><html><head><title>t</title></head><body><h1>${MARK}</h1></body></html>`;

async function trivialServer() {
  const server = createServer((_req, res) => res.writeHead(200, { "Content-Type": "text/html" }).end(TRIVIAL));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// Milliseconds from navigation start to the mark, and the script files fetched before it.
function firstScreen(session, url, rate, shell) {
  return withPage(session, { rate, probe: watchScript, shell }, async (page) => {
    const scripts = [];
    page.on("request", (r) => {
      if (r.resourceType() === "script") scripts.push({ url: r.url(), at: Date.now() });
    });
    await page.goto(url);
    await page.waitForFunction(() => window.__firstScreenAt !== undefined, null, { timeout: 60_000 });
    const ms = await page.evaluate(() => window.__firstScreenAt);
    const shownAt = Date.now() - (await page.evaluate(() => performance.now() - window.__firstScreenAt));
    return { ms, scripts: scripts.filter((s) => s.at <= shownAt).map((s) => new URL(s.url).pathname) };
  });
}

async function main() {
  await withSession({}, async (session) => {
    const trivial = await trivialServer();
    try {
      await measure(session, trivial);
    } finally {
      await trivial.close();
    }
  });
}

async function measure(session, trivial) {
  let scripts = [];
  const rounds = new Rounds(`web UI first screen ("${MARK}" shown) in headless Chromium, next to a trivial page`);
  for (const rate of [1, SLOW_LAPTOP]) {
    rounds.add(`web UI ${rate}x`, async () => {
      const run = await firstScreen(session, session.web.origin + "/", rate, true);
      scripts = run.scripts;
      return run.ms;
    });
    rounds.add(`trivial page ${rate}x`, async () => (await firstScreen(session, trivial.origin + "/", rate, false)).ms);
    const how = rate === 1 ? "quiet" : `CPU throttled ${rate}x`;
    rounds.figure(`web UI first screen, beyond a trivial page, ${how}`, difference(`web UI ${rate}x`, `trivial page ${rate}x`), atMost(TARGETS[rate]));
  }
  await rounds.run();
  const unique = [...new Set(scripts)];
  const gzip = unique.reduce((sum, p) => sum + gzipSync(readFileSync(path.join(distDir, p)), { level: 9 }).length, 0);
  report(`JavaScript loaded before the first screen (${unique.length} ${unique.length === 1 ? "file" : "files"}, gzip)`, gzip / 1024, "KiB", atMost(SCRIPT_TARGET_KIB));
}

runMain(main);

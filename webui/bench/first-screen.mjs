// The web UI's first screen in headless Chromium: from navigation start until
// "Manage Connections" shows, in paired rounds with a trivial page that shows
// the same text and with a minimal React page that renders it, measured the
// same way; quiet and with the CPU throttled as on a slow laptop. And the gzip
// size of the JavaScript the page fetched before its first screen.
//
// The minimal React page is the floor: no React application shows anything
// sooner, so the targets are set on what the web UI adds beyond it.
//
// The UI is served from webui/dist by the browser tests' static server and
// reaches a real zorv-backend through their fake shell bridge.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import react from "@vitejs/plugin-react";
import { build } from "vite";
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

// Serves `page` at / and the files of `dir` below it.
async function serve({ page, dir }) {
  const server = createServer((req, res) => {
    const file = req.url === "/" ? null : path.join(dir ?? "", path.normalize(req.url));
    if (!file) return res.writeHead(200, { "Content-Type": "text/html" }).end(page);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { "Content-Type": "text/javascript" }).end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// The minimal React page, built as the web UI is (production React, the same
// bundler), into a folder of its own.
async function buildMinimalReact() {
  const outDir = mkdtempSync(path.join(tmpdir(), "zorv-minimal-react-"));
  await build({
    configFile: false,
    root: fileURLToPath(new URL("./minimal-react", import.meta.url)),
    base: "./",
    logLevel: "silent",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
  return { outDir, page: readFileSync(path.join(outDir, "index.html"), "utf8") };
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
    const minimal = await buildMinimalReact();
    const trivial = await serve({ page: TRIVIAL });
    const react = await serve({ page: minimal.page, dir: minimal.outDir });
    try {
      await measure(session, { trivial, react });
    } finally {
      await Promise.all([trivial.close(), react.close()]);
      rmSync(minimal.outDir, { recursive: true, force: true });
    }
  });
}

async function measure(session, { trivial, react }) {
  let scripts = [];
  const rounds = new Rounds(`web UI first screen ("${MARK}" shown) in headless Chromium, next to a trivial page`);
  for (const rate of [1, SLOW_LAPTOP]) {
    rounds.add(`web UI ${rate}x`, async () => {
      const run = await firstScreen(session, session.web.origin + "/", rate, true);
      scripts = run.scripts;
      return run.ms;
    });
    rounds.add(`minimal React page ${rate}x`, async () => (await firstScreen(session, react.origin + "/", rate, false)).ms);
    rounds.add(`trivial page ${rate}x`, async () => (await firstScreen(session, trivial.origin + "/", rate, false)).ms);
    const how = rate === 1 ? "quiet" : `CPU throttled ${rate}x`;
    rounds.figure(`web UI first screen, beyond a minimal React page, ${how}`, difference(`web UI ${rate}x`, `minimal React page ${rate}x`), atMost(TARGETS[rate]));
    rounds.figure(`web UI first screen, beyond a trivial page, ${how}`, difference(`web UI ${rate}x`, `trivial page ${rate}x`), undefined);
    rounds.figure(`minimal React page (the floor), beyond a trivial page, ${how}`, difference(`minimal React page ${rate}x`, `trivial page ${rate}x`), undefined);
  }
  await rounds.run();
  const unique = [...new Set(scripts)];
  const gzip = unique.reduce((sum, p) => sum + gzipSync(readFileSync(path.join(distDir, p)), { level: 9 }).length, 0);
  report(`JavaScript loaded before the first screen (${unique.length} ${unique.length === 1 ? "file" : "files"}, gzip)`, gzip / 1024, "KiB", atMost(SCRIPT_TARGET_KIB));
}

runMain(main);

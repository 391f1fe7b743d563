// The web UI's first screen in headless Chromium: from navigation start until
// "Manage Connections" shows, next to a trivial page that shows the same text,
// measured the same way in the same run; and the gzip size of the JavaScript
// the page fetched before its first screen.
//
// The UI is served from webui/dist by the browser tests' static server and
// reaches a real zorv-backend through their fake shell bridge.
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import path from "node:path";
import { gzipSync } from "node:zlib";
import { Backend, CHROMIUM, distDir, startStaticServer, webuiDir } from "../../webui/browser-tests/processes.mjs";
import { FakeShell } from "../../webui/browser-tests/shellBridge.mjs";

const { chromium } = createRequire(path.join(webuiDir, "package.json"))("playwright-core");
const RUNS = Number(process.env.BENCH_FIRST_SCREEN_RUNS || 11);
const FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];
const MARK = "Manage Connections";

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
async function firstScreen(browser, url, shell) {
  const context = await browser.newContext();
  if (shell) await shell.installInto(context);
  await context.addInitScript({ content: watchScript });
  const page = await context.newPage();
  const scripts = [];
  page.on("request", (r) => {
    if (r.resourceType() === "script") scripts.push({ url: r.url(), at: Date.now() });
  });
  await page.goto(url);
  await page.waitForFunction(() => window.__firstScreenAt !== undefined, null, { timeout: 30000 });
  const ms = await page.evaluate(() => window.__firstScreenAt);
  const shownAt = Date.now() - (await page.evaluate(() => performance.now() - window.__firstScreenAt));
  await context.close();
  return { ms, scripts: scripts.filter((s) => s.at <= shownAt).map((s) => new URL(s.url).pathname) };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const web = await startStaticServer();
const trivial = await trivialServer();
const backend = new Backend({ origin: web.origin });
const browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
try {
  await backend.start();
  const shell = new FakeShell({ port: backend.port, token: backend.token, dir: backend.dir, logDir: backend.logDir });
  const ui = [];
  const plain = [];
  let scripts = [];
  for (let i = 0; i < RUNS; i++) {
    const run = await firstScreen(browser, web.origin + "/", shell);
    ui.push(run.ms);
    scripts = run.scripts;
    plain.push((await firstScreen(browser, trivial.origin + "/")).ms);
  }
  const unique = [...new Set(scripts)];
  const gzip = unique.reduce((sum, p) => sum + gzipSync(readFileSync(path.join(distDir, p)), { level: 9 }).length, 0);
  const uiMs = median(ui);
  const plainMs = median(plain);
  console.log(`web UI first screen ("${MARK}" shown) in headless Chromium: median ${uiMs.toFixed(0)} ms ` +
    `(min ${Math.min(...ui).toFixed(0)}, max ${Math.max(...ui).toFixed(0)}; ${RUNS} runs)`);
  console.log(`  trivial page showing the same text:                 median ${plainMs.toFixed(0)} ms; ` +
    `difference ${(uiMs - plainMs).toFixed(0)} ms (target: first screen within 100 ms)`);
  console.log(`JavaScript loaded before the first screen: ${unique.length} files, ${(gzip / 1024).toFixed(1)} KB gzip ` +
    `(target: under 100 KB)`);
} finally {
  await browser.close();
  await backend.stop();
  await web.close();
  await trivial.close();
}

// What the web UI benchmarks share: the built web UI served, a backend for it
// (and a nats-server or a 3-node cluster), one headless Chromium, and pages
// opened in contexts of their own with the desktop shell's bridge, a probe
// script and Chromium's CPU throttling.
import { existsSync } from "node:fs";
import path from "node:path";
import { chromium } from "@playwright/test";
import { startCluster } from "../browser-tests/cluster.mjs";
import { Backend, BACKEND_BIN, CHROMIUM, distDir, startNats, startStaticServer } from "../browser-tests/processes.mjs";
import { FakeShell } from "../browser-tests/shellBridge.mjs";
import { throttle } from "./paired.mjs";

const CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

// Debian's Chromium, headless, as every benchmark runs it.
export const launchChromium = () => chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });

// Runs work({ web, backend, nats, browser }) with the web UI served, the
// backend started, `nats` ("server", "cluster" or none) running and Chromium
// launched; stops them all afterwards, whatever happened.
export async function withSession({ nats } = {}, work) {
  for (const file of [path.join(distDir, "index.html"), BACKEND_BIN, CHROMIUM]) {
    if (!existsSync(file)) throw new Error(`${file} not found: build first (make build)`);
  }
  const owned = [];
  try {
    const web = await startStaticServer();
    owned.push(() => web.close());
    const backend = new Backend({ origin: web.origin });
    owned.push(() => backend.stop());
    await backend.start();
    let server;
    if (nats === "server") server = await startNats();
    if (nats === "cluster") server = await startCluster({ leafNode: false });
    if (server) owned.push(() => server.stop());
    const browser = await launchChromium();
    owned.push(() => browser.close());
    return await work({ web, backend, nats: server, browser });
  } finally {
    for (const stop of owned.reverse()) await stop().catch(() => undefined);
  }
}

// The desktop shell's bridge to the session's backend.
export function shellOf(backend) {
  return new FakeShell({ port: backend.port, token: backend.token, dir: backend.dir, logDir: backend.logDir });
}

// Runs look(page, context) on a page of a new context (the shell's bridge
// unless shell is false, the probe script before anything loads, the CPU
// throttled `rate` times) and closes the context afterwards.
export async function withPage({ browser, web, backend }, { rate = 1, probe, shell = true, viewport = { width: 1280, height: 800 } }, look) {
  const context = await browser.newContext({ viewport, baseURL: web.origin });
  try {
    if (shell) await shellOf(backend).installInto(context);
    if (probe) await context.addInitScript({ content: probe });
    const page = await context.newPage();
    await throttle(context, page, rate);
    return await look(page, context);
  } finally {
    await context.close();
  }
}

// The process's exit once main() settles: 0, or 1 with the error shown.
export function runMain(main) {
  main().then(
    () => process.exit(0),
    (e) => {
      console.error(e);
      process.exit(1);
    },
  );
}

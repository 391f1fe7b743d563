// Processes and helpers for the browser tests: a static server for the built UI,
// a real nats-server with a user and password, the real zorv-backend, and
// Chromium driven by playwright-core with a fake shell bridge.
import { spawn } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { randomBytes } from "node:crypto";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const webuiDir = path.resolve(here, "..");
export const repoDir = path.resolve(webuiDir, "..");
export const distDir = path.join(webuiDir, "dist");
export const artifactsDir = path.join(repoDir, "test-artifacts");

export const BACKEND_BIN = process.env.ZORV_BACKEND_BIN || path.join(repoDir, "build/bin/zorv-backend");
export const NATS_BIN = process.env.NATS_SERVER_BIN || "nats-server";
export const CHROMIUM = process.env.CHROMIUM_BIN || "/usr/bin/chromium";

export const NATS_USER = "zorv";
export const NATS_PASSWORD = "s3cret-pw";

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(fn, { timeout = 10000, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

function waitPort(port, timeout = 10000) {
  return waitFor(
    () =>
      new Promise((resolve) => {
        const s = net.connect(port, "127.0.0.1");
        s.on("connect", () => {
          s.destroy();
          resolve(true);
        });
        s.on("error", () => resolve(false));
      }),
    { timeout, what: `port ${port}` },
  );
}

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

export async function startStaticServer() {
  const port = await freePort();
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    let file = path.join(distDir, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(distDir)) {
      res.writeHead(403).end();
      return;
    }
    if (!existsSync(file) || statSync(file).isDirectory()) file = path.join(distDir, "index.html");
    res.writeHead(200, { "Content-Type": MIME[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(port, "127.0.0.1", r));
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function startNats() {
  const dir = mkdtempSync(path.join(tmpdir(), "zorv-webui-nats-"));
  const port = await freePort();
  const conf = path.join(dir, "nats.conf");
  writeFileSync(
    conf,
    `listen: 127.0.0.1:${port}\nauthorization { user: ${NATS_USER}, password: "${NATS_PASSWORD}" }\njetstream { store_dir: "${dir}/js" }\n`,
  );
  const proc = spawn(NATS_BIN, ["-c", conf], { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  proc.stderr.on("data", (d) => (err += d));
  await waitPort(port).catch((e) => {
    throw new Error(`nats-server did not start: ${e.message}\n${err}`);
  });
  return {
    url: `nats://127.0.0.1:${port}`,
    async stop() {
      proc.kill("SIGKILL");
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The backend on a fixed port and data folders, so it can be killed and
// started again at the same address.
export class Backend {
  constructor({ origin, token }) {
    this.origin = origin;
    this.token = token;
    this.dir = mkdtempSync(path.join(tmpdir(), "zorv-webui-backend-"));
    this.proc = undefined;
    this.log = "";
  }

  async start() {
    if (!this.port) this.port = await freePort();
    const args = [
      "--port", String(this.port),
      "--app-data-dir", path.join(this.dir, "data"),
      "--app-log-dir", path.join(this.dir, "logs"),
      "--app-config-dir", path.join(this.dir, "config"),
      "--log-mode", "console",
      "--allow-origin", this.origin,
    ];
    const env = { ...process.env, HOME: this.dir };
    delete env.ZORV_API_TOKEN;
    if (this.token) env.ZORV_API_TOKEN = this.token;
    const proc = spawn(BACKEND_BIN, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.proc = proc;
    proc.stdout.on("data", (d) => (this.log += d));
    proc.stderr.on("data", (d) => (this.log += d));
    await waitPort(this.port).catch((e) => {
      throw new Error(`zorv-backend did not start: ${e.message}\n${this.log.slice(-4000)}`);
    });
  }

  async kill() {
    const p = this.proc;
    if (!p || p.exitCode !== null) return;
    p.kill("SIGKILL");
    await new Promise((r) => (p.exitCode !== null || p.signalCode !== null ? r() : p.once("exit", r)));
  }

  async stop() {
    await this.kill();
    rmSync(this.dir, { recursive: true, force: true });
  }

  get logDir() {
    return path.join(this.dir, "logs");
  }
}

export function newToken() {
  return randomBytes(32).toString("hex");
}

// The fake shell bridge, installed before any page script runs. It answers like
// the desktop shell and records every call in window.__zorv.calls.
function fakeBridgeScript(settings) {
  const s = JSON.stringify(settings);
  return `(() => {
    const settings = ${s};
    const state = { calls: [], title: "Zorv", listeners: new Map() };
    window.__zorv = state;
    const never = () => new Promise(() => {});
    const answers = {
      get_server_settings: async () => {
        if (settings.delayMs) await new Promise((r) => setTimeout(r, settings.delayMs));
        return { port: String(settings.port), app_data_dir: settings.dir + "/data", app_log_dir: settings.logDir,
                 app_config_dir: settings.dir + "/config", token: settings.token };
      },
      get_folders: async () => ({ app_data_dir: settings.dir + "/data", app_log_dir: settings.logDir,
                 app_config_dir: settings.dir + "/config", app_cache_dir: settings.dir + "/cache", home_dir: settings.dir }),
      window_set_title: async (a) => { state.title = a.title; return null; },
      window_get_info: async () => ({ label: "main", title: state.title }),
      window_list: async () => [{ label: "main", title: state.title }],
      window_focus_by_title: async (a) => a.title === state.title,
      window_create: async () => null,
      exit: () => never(),
      relaunch: () => never(),
      clipboard_write_text: async () => null,
      open_url: async () => null,
      dialog_open: async () => settings.dialogAnswer ?? null,
      "plugin:context_menu|show_context_menu": async () => null,
    };
    window.zorv = {
      invoke(command, args = {}) {
        state.calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
        const fn = answers[command];
        if (!fn) return Promise.reject(new Error("command " + command + " not found"));
        return Promise.resolve().then(() => fn(args));
      },
      listen(event, handler) {
        if (!state.listeners.has(event)) state.listeners.set(event, new Set());
        state.listeners.get(event).add(handler);
        return () => state.listeners.get(event)?.delete(handler);
      },
    };
    window.__zorvEmit = (event, payload) => {
      for (const h of [...(state.listeners.get(event) ?? [])]) h(payload);
    };
  })();`;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export async function newPage(browser, settings) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: fakeBridgeScript(settings) });
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error("    page error:", e.message));
  return { context, page };
}

export const calls = (page, command) =>
  page.evaluate((c) => window.__zorv.calls.filter((x) => !c || x.command === c), command);

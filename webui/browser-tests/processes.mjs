// The processes behind a browser test: a static server for the built UI, a real
// nats-server with a user and password, the real zorv-backend and micro services
// made with the official NATS client. Each owner ends what it starts.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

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

const STARTUP_TIMEOUT_MS = 15000;
const BIND_ATTEMPTS = 3;
const PROBE_INTERVAL_MS = 10;

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

// Serves webui/dist on a port the server binds itself; unknown paths get index.html.
export async function startStaticServer() {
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
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Resolves when `ready` matches a line of the child's output; rejects when the
// child exits first or the start takes too long.
function waitForOutput(proc, stream, ready, what) {
  return new Promise((resolve, reject) => {
    let out = "";
    const fail = (why) => {
      cleanup();
      reject(new Error(`${what} did not start: ${why}\n${out.slice(-4000)}`));
    };
    const onData = (d) => {
      out += d;
      const m = out.match(ready);
      if (m) {
        cleanup();
        resolve(m);
      }
    };
    const onExit = (code, signal) => fail(`exited with ${signal ?? code}`);
    const timer = setTimeout(() => fail("no ready line in time"), STARTUP_TIMEOUT_MS);
    const cleanup = () => {
      clearTimeout(timer);
      stream.off("data", onData);
      proc.off("exit", onExit);
    };
    stream.on("data", onData);
    proc.on("exit", onExit);
  });
}

function stopProcess(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => proc.once("exit", resolve));
  proc.kill("SIGKILL");
  return exited;
}

// The system hands out the ports of port-0 listeners and of outgoing
// connections from its ephemeral range. A server that a test ends and starts
// again at the same address listens below that range, where nothing else takes
// its port while it is down.
const EPHEMERAL_START = (() => {
  try {
    return Number(readFileSync("/proc/sys/net/ipv4/ip_local_port_range", "utf8").trim().split(/\s+/)[0]) || 32768;
  } catch {
    return 32768;
  }
})();
const LOWEST_PORT = 20000;
const PORT_PICKS = 50;

const canListen = (port) =>
  new Promise((resolve) => {
    const srv = net.createServer();
    srv.once("error", () => resolve(false));
    srv.listen(port, "127.0.0.1", () => srv.close(() => resolve(true)));
  });

// A port free at the moment of asking, below the ephemeral range where that
// range leaves room. Another program may still take it before the server
// binds it: the callers then start again on another port.
export async function freePort() {
  if (EPHEMERAL_START - LOWEST_PORT >= 1000) {
    for (let i = 0; i < PORT_PICKS; i++) {
      const port = LOWEST_PORT + Math.floor(Math.random() * (EPHEMERAL_START - LOWEST_PORT));
      if (await canListen(port)) return port;
    }
  }
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// `count` different free ports.
export async function freePorts(count) {
  const ports = new Set();
  while (ports.size < count) ports.add(await freePort());
  return [...ports];
}

// Tries `launch` on fresh ports until one is not taken in between.
export async function onFreshPorts(launch, attempts = BIND_ATTEMPTS) {
  let lastError;
  for (let i = 0; i < attempts; i++) {
    try {
      return await launch();
    } catch (e) {
      lastError = e;
    }
  }
  throw lastError;
}

// A nats-server with a user and password. Without `jetstream` the server runs
// without JetStream. `down()` ends it the way a crash does and `up()` starts it
// again on the same port and store, for tests of an outage.
export async function startNats({ jetstream = true } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "zorv-webui-nats-"));
  const conf = path.join(dir, "nats.conf");
  let proc;
  const launch = async (port) => {
    writeFileSync(
      conf,
      `listen: 127.0.0.1:${port}\nauthorization { user: ${NATS_USER}, password: "${NATS_PASSWORD}" }\n` +
        (jetstream ? `jetstream { store_dir: "${dir}/js" }\n` : ""),
    );
    proc = spawn(NATS_BIN, ["-c", conf], { stdio: ["ignore", "ignore", "pipe"] });
    proc.stderr.setEncoding("utf8");
    try {
      await waitForOutput(proc, proc.stderr, /Server is ready/, "nats-server");
    } catch (e) {
      await stopProcess(proc);
      throw e;
    }
    proc.stderr.resume();
  };
  const stop = async () => {
    await stopProcess(proc);
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    const port = await onFreshPorts(async () => {
      const port = await freePort();
      await launch(port);
      return port;
    });
    return {
      url: `nats://127.0.0.1:${port}`,
      stop,
      down: () => stopProcess(proc),
      up: () => launch(port),
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

// Resolves once the backend answers a request that needs its token, so another
// server that happens to hold the port does not pass for it; rejects when the
// process exits first.
async function waitUntilServing(proc, baseUrl, token) {
  const deadline = Date.now() + STARTUP_TIMEOUT_MS;
  while (proc.exitCode === null && proc.signalCode === null) {
    const res = await fetch(`${baseUrl}/api/connections`, { headers: { Authorization: `Bearer ${token}` } }).catch(
      () => undefined,
    );
    if (res) {
      await res.arrayBuffer();
      if (res.ok) return;
      throw new Error(`port answered ${res.status}: another server holds it`);
    }
    if (Date.now() > deadline) throw new Error("not serving in time");
    // Refused until the server listens.
    await new Promise((resolve) => setTimeout(resolve, PROBE_INTERVAL_MS));
  }
  throw new Error(`exited with ${proc.signalCode ?? proc.exitCode}`);
}

// The real backend with its own data, log and config folders and its own token.
// It keeps its port across kill() and start(), so a test can take it away and bring
// it back at the same address. It takes its port on the command line: when
// someone else takes the port in between, the backend exits and start() tries
// another.
export class Backend {
  constructor({ origin }) {
    this.origin = origin;
    this.token = randomBytes(32).toString("hex");
    this.dir = mkdtempSync(path.join(tmpdir(), "zorv-webui-backend-"));
    this.proc = undefined;
    this.port = undefined;
    this.log = "";
  }

  get logDir() {
    return path.join(this.dir, "logs");
  }

  get baseUrl() {
    return `http://127.0.0.1:${this.port}`;
  }

  async start() {
    if (this.port) return this.launch(this.port);
    await onFreshPorts(async () => {
      const port = await freePort();
      await this.launch(port);
      this.port = port;
    });
  }

  async launch(port) {
    const args = [
      "--port", String(port),
      "--app-data-dir", path.join(this.dir, "data"),
      "--app-log-dir", this.logDir,
      "--app-config-dir", path.join(this.dir, "config"),
      "--log-mode", "console",
      "--allow-origin", this.origin,
    ];
    const env = { ...process.env, HOME: this.dir, ZORV_API_TOKEN: this.token };
    const proc = spawn(BACKEND_BIN, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    this.proc = proc;
    proc.stdout.on("data", (d) => (this.log += d));
    proc.stderr.on("data", (d) => (this.log += d));
    try {
      await waitUntilServing(proc, `http://127.0.0.1:${port}`, this.token);
    } catch (e) {
      await stopProcess(proc);
      throw new Error(`zorv-backend did not start on port ${port}: ${e.message}\n${this.log.slice(-4000)}`);
    }
  }

  kill() {
    return stopProcess(this.proc);
  }

  async stop() {
    await this.kill();
    rmSync(this.dir, { recursive: true, force: true });
  }

  // The backend's REST API as the UI calls it, with the token.
  async request(method, urlPath, body) {
    const res = await fetch(this.baseUrl + urlPath, {
      method,
      headers: { Authorization: `Bearer ${this.token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${urlPath}: ${res.status} ${text}`);
    return text ? JSON.parse(text) : undefined;
  }
}

const servicesScript = path.join(here, "peers/services.mjs");

// Starts the micro services of peers/services.mjs on the server at `url` as the
// given user; `ready` resolves once they answer.
export function startServices(url, user = NATS_USER, password = NATS_PASSWORD) {
  const proc = spawn(process.execPath, [servicesScript, url, user, password], { stdio: ["ignore", "pipe", "inherit"] });
  const ready = new Promise((resolve, reject) => {
    proc.stdout.on("data", (d) => String(d).includes("ready") && resolve());
    proc.on("exit", (code) => reject(new Error(`services peer exited with ${code}`)));
  });
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  return { ready, stop: async () => (proc.exitCode === null ? (proc.kill("SIGTERM"), await exited) : undefined) };
}

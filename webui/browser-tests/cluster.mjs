// A real 3-node nats-server cluster with JetStream, a system account and a leaf
// node, for the server pages. Every node binds its ports itself and reports them
// in a ports file; the cluster forms through the route ports of the nodes started
// before, and the leaf node binds its accounts (the system account included) to
// node 0, so system requests reach all four servers. The leaf node also has an
// account of its own, bound to nothing: an account without JetStream.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { NATS_BIN, NATS_PASSWORD, NATS_USER } from "./processes.mjs";

export const SYS_USER = "sys";
export const SYS_PASSWORD = "sys-secret";
export const CLUSTER_NAME = "zorv-cluster";
export const NODE_NAMES = ["zorv-node-0", "zorv-node-1", "zorv-node-2"];
export const LEAF_NAME = "zorv-leaf";
// The user of the leaf node's own account.
export const LOCAL_USER = "local";
export const LOCAL_PASSWORD = "local-secret";

const READY_TIMEOUT_MS = 90_000;
const POLL_MS = 50;

const quote = (s) => JSON.stringify(s);
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function accountsBlock(jetstream, localAccount = false) {
  return `accounts {
  APP { ${jetstream ? "jetstream: enabled\n    " : ""}users: [ {user: ${quote(NATS_USER)}, password: ${quote(NATS_PASSWORD)}} ] }
  SYS { users: [ {user: ${quote(SYS_USER)}, password: ${quote(SYS_PASSWORD)}} ] }${
    localAccount ? `\n  LOCAL { users: [ {user: ${quote(LOCAL_USER)}, password: ${quote(LOCAL_PASSWORD)}} ] }` : ""
  }
}
system_account: SYS
`;
}

async function monitor(port, urlPath) {
  const res = await fetch(`http://127.0.0.1:${port}${urlPath}`).catch(() => undefined);
  if (!res?.ok) return undefined;
  return res.json();
}

class Node {
  constructor(dir, name) {
    this.name = name;
    this.conf = path.join(dir, `${name}.conf`);
    this.portsDir = path.join(dir, `${name}-ports`);
    this.storeDir = path.join(dir, `${name}-js`);
    mkdirSync(this.portsDir, { recursive: true });
    this.ports = {};
    this.log = "";
  }

  start() {
    this.proc = spawn(NATS_BIN, ["-c", this.conf], { stdio: ["ignore", "ignore", "pipe"] });
    this.proc.stderr.setEncoding("utf8");
    this.proc.stderr.on("data", (d) => (this.log = (this.log + d).slice(-20_000)));
  }

  // The ports the node bound, from its ports file (and its leaf port from /varz).
  async readPorts(wantLeafPort) {
    const file = path.join(this.portsDir, `nats-server_${this.proc.pid}.ports`);
    const deadline = Date.now() + READY_TIMEOUT_MS;
    while (Date.now() < deadline) {
      if (this.proc.exitCode !== null) throw new Error(`${this.name} exited:\n${this.log}`);
      let ports;
      try {
        ports = JSON.parse(readFileSync(file, "utf8"));
      } catch {
        ports = undefined; // not written yet, or half written
      }
      if (ports) {
        const port = (key) => Number(ports[key]?.[0]?.split(":").pop() ?? 0);
        this.ports = { client: port("nats"), monitor: port("monitoring"), cluster: port("cluster") };
        if (wantLeafPort) this.ports.leaf = (await monitor(this.ports.monitor, "/varz"))?.leaf?.port ?? 0;
        if (!wantLeafPort || this.ports.leaf) return;
      }
      await delay(POLL_MS);
    }
    throw new Error(`${this.name} reported no ports:\n${this.log}`);
  }

  async waitUntil(check, what) {
    const deadline = Date.now() + READY_TIMEOUT_MS;
    while (Date.now() < deadline) {
      if (this.proc.exitCode !== null) throw new Error(`${this.name} exited:\n${this.log}`);
      if (await check()) return;
      await delay(POLL_MS);
    }
    throw new Error(`${this.name}: ${what} not reached in time:\n${this.log}`);
  }

  // Starts a stopped cluster node again on its ports (with a new server ID) and
  // resolves once its routes to the other two have formed again.
  async restart() {
    this.start();
    await this.waitUntil(async () => (await monitor(this.ports.monitor, "/routez"))?.num_routes === NODE_NAMES.length - 1, "routes after the restart");
  }

  // Holds the node's process without ending it: its connections stay open, so
  // the cluster counts it as up, but it answers nothing, as a node still busy
  // recovering a large stream. thaw() lets it go on.
  freeze() {
    this.proc.kill("SIGSTOP");
  }

  thaw() {
    this.proc.kill("SIGCONT");
  }

  async stop() {
    const proc = this.proc;
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
    const exited = new Promise((resolve) => proc.once("exit", resolve));
    proc.kill("SIGKILL");
    await exited;
  }
}

function clusterNodeConfig(node, routes) {
  const portOf = (p) => p ?? -1;
  return `server_name: ${quote(node.name)}
listen: "127.0.0.1:${portOf(node.ports.client)}"
http: "127.0.0.1:${portOf(node.ports.monitor)}"
ports_file_dir: ${quote(node.portsDir)}
jetstream { store_dir: ${quote(node.storeDir)}, max_memory_store: 268435456, max_file_store: 1073741824 }
${accountsBlock(true)}
leafnodes { listen: "127.0.0.1:${portOf(node.ports.leaf)}" }
cluster {
  name: ${quote(CLUSTER_NAME)}
  listen: "127.0.0.1:${portOf(node.ports.cluster)}"
  routes: [ ${routes.map((p) => quote(`nats-route://127.0.0.1:${p}`)).join(", ")} ]
}
`;
}

function leafConfig(node, hubLeafPort) {
  const remote = (user, password, account) =>
    `{ url: ${quote(`nats-leaf://${user}:${password}@127.0.0.1:${hubLeafPort}`)}, account: ${account} }`;
  return `server_name: ${quote(node.name)}
listen: "127.0.0.1:-1"
http: "127.0.0.1:-1"
ports_file_dir: ${quote(node.portsDir)}
${accountsBlock(false, true)}
leafnodes { remotes: [ ${remote(NATS_USER, NATS_PASSWORD, "APP")}, ${remote(SYS_USER, SYS_PASSWORD, "SYS")} ] }
`;
}

// Starts the cluster and (unless told otherwise) the leaf node, and resolves once
// the routes have formed, a JetStream meta leader is known and the leaf node's
// two remotes are connected.
export async function startCluster({ leafNode = true } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "zorv-webui-cluster-"));
  const nodes = NODE_NAMES.map((name) => new Node(dir, name));
  const leaf = leafNode ? new Node(dir, LEAF_NAME) : undefined;
  const all = leaf ? [...nodes, leaf] : nodes;
  const stop = async () => {
    await Promise.all(all.map((n) => n.stop()));
    rmSync(dir, { recursive: true, force: true });
  };
  // A clustered JetStream server refuses to start without a route: node 0 first
  // routes to a listener held here, until the other nodes' ports are known.
  const placeholder = net.createServer((s) => s.destroy());
  await new Promise((resolve) => placeholder.listen(0, "127.0.0.1", resolve));
  try {
    for (const [i, node] of nodes.entries()) {
      const routes = i === 0 ? [placeholder.address().port] : nodes.slice(0, i).map((n) => n.ports.cluster);
      writeFileSync(node.conf, clusterNodeConfig(node, routes));
      node.start();
      await node.readPorts(true);
    }
    for (const node of nodes) {
      const others = nodes.filter((n) => n !== node).map((n) => n.ports.cluster);
      writeFileSync(node.conf, clusterNodeConfig(node, others));
      node.proc.kill("SIGHUP");
    }
    if (leaf) {
      writeFileSync(leaf.conf, leafConfig(leaf, nodes[0].ports.leaf));
      leaf.start();
      await leaf.readPorts(false);
    }
    for (const node of nodes) {
      await node.waitUntil(async () => {
        const routez = await monitor(node.ports.monitor, "/routez");
        const jsz = await monitor(node.ports.monitor, "/jsz");
        return routez?.num_routes === nodes.length - 1 && !!jsz?.meta_cluster?.leader;
      }, "routes and meta leader");
    }
    await leaf?.waitUntil(async () => (await monitor(leaf.ports.monitor, "/leafz"))?.leafnodes === 2, "leaf remotes");
  } catch (e) {
    await stop();
    throw e;
  } finally {
    placeholder.close();
  }
  return {
    url: `nats://127.0.0.1:${nodes[0].ports.client}`,
    nodes,
    leaf,
    leafUrl: leaf && `nats://127.0.0.1:${leaf.ports.client}`,
    stop,
  };
}

// The request body of a connection to the cluster with its system-account side.
export function clusterConnectionBody(name, url) {
  const side = (username, password) => ({
    context_connection: false,
    context_name: "",
    context_file_path: "",
    url,
    authentication_type: "username_password",
    username_password: { username, password },
    token: "",
    nkey: "",
    creds_file_path: "",
    valid: true,
  });
  return {
    name,
    work_connection: side(NATS_USER, NATS_PASSWORD),
    sys_connection: side(SYS_USER, SYS_PASSWORD),
    stream_settings: {
      realtime_mode_disabled: false,
      message_transformation_settings: { command: "", dir: "", transform_in_lists: false },
    },
    kv_settings: { key_listing_disabled: false },
  };
}

// The ID a node reports in its /varz.
export async function serverID(node) {
  return (await monitor(node.ports.monitor, "/varz")).server_id;
}

// A test responder: a plain NATS protocol client of the system account on node
// that answers every request on `subject` with "{}". It stands in for a server
// feature this nats-server version lacks. Resolves once the subscription is
// registered with the server.
export async function respondOn(node, subject) {
  const socket = net.connect(node.ports.client, "127.0.0.1");
  socket.setEncoding("latin1");
  let buffer = "";
  let ready;
  const registered = new Promise((resolve, reject) => {
    ready = resolve;
    socket.once("error", reject);
  });
  const requests = [];
  socket.on("data", (chunk) => {
    buffer += chunk;
    for (;;) {
      const end = buffer.indexOf("\r\n");
      if (end < 0) return;
      const line = buffer.slice(0, end);
      const [op, ...args] = line.split(" ");
      if (op === "MSG" || op === "HMSG") {
        const size = Number(args.at(-1));
        if (buffer.length < end + 2 + size + 2) return;
        const reply = args.length === (op === "MSG" ? 4 : 5) ? args[2] : undefined;
        requests.push(subject);
        if (reply) socket.write(`PUB ${reply} 2\r\n{}\r\n`);
        buffer = buffer.slice(end + 2 + size + 2);
        continue;
      }
      buffer = buffer.slice(end + 2);
      if (op === "INFO") {
        const connect = { user: SYS_USER, pass: SYS_PASSWORD, verbose: false, pedantic: false, headers: true, no_responders: true };
        socket.write(`CONNECT ${JSON.stringify(connect)}\r\nSUB ${subject} 1\r\nPING\r\n`);
      } else if (op === "PONG") {
        ready();
      } else if (op === "PING") {
        socket.write("PONG\r\n");
      }
    }
  });
  await registered;
  return { requests, close: () => socket.destroy() };
}

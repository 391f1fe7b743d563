// A real 3-node nats-server cluster with JetStream, a system account and a leaf
// node, for the server pages. The ports of every node are chosen before any of
// them starts, so a node that a test ends starts again on the same ports; the
// three nodes start together, each routed to the other two, and the leaf node
// binds its accounts (the system account included) to node 0, so system
// requests reach all four servers. The leaf node also has an account of its
// own, bound to nothing: an account without JetStream.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { freePorts, NATS_BIN, NATS_PASSWORD, NATS_USER, onFreshPorts } from "./processes.mjs";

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
  constructor(dir, name, ports) {
    this.name = name;
    this.conf = path.join(dir, `${name}.conf`);
    this.storeDir = path.join(dir, `${name}-js`);
    this.ports = ports;
    this.log = "";
  }

  // Starts the node; `ready` resolves once it serves clients and rejects when it
  // exits first.
  start() {
    const proc = spawn(NATS_BIN, ["-c", this.conf], { stdio: ["ignore", "ignore", "pipe"] });
    this.proc = proc;
    proc.stderr.setEncoding("utf8");
    this.ready = new Promise((resolve, reject) => {
      let out = "";
      proc.stderr.on("data", (d) => {
        this.log = (this.log + d).slice(-20_000);
        out += d;
        if (out.includes("Server is ready")) resolve();
      });
      proc.once("exit", () => reject(new Error(`${this.name} exited:\n${this.log}`)));
    });
    // Whoever needs the node ready waits on it; a node ended later rejects unheard.
    this.ready.catch(() => undefined);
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
  return `server_name: ${quote(node.name)}
listen: "127.0.0.1:${node.ports.client}"
http: "127.0.0.1:${node.ports.monitor}"
jetstream { store_dir: ${quote(node.storeDir)}, max_memory_store: 268435456, max_file_store: 1073741824 }
${accountsBlock(true)}
leafnodes { listen: "127.0.0.1:${node.ports.leaf}" }
cluster {
  name: ${quote(CLUSTER_NAME)}
  listen: "127.0.0.1:${node.ports.cluster}"
  routes: [ ${routes.map((p) => quote(`nats-route://127.0.0.1:${p}`)).join(", ")} ]
}
`;
}

function leafConfig(node, hubLeafPort) {
  const remote = (user, password, account) =>
    `{ url: ${quote(`nats-leaf://${user}:${password}@127.0.0.1:${hubLeafPort}`)}, account: ${account} }`;
  return `server_name: ${quote(node.name)}
listen: "127.0.0.1:${node.ports.client}"
http: "127.0.0.1:${node.ports.monitor}"
${accountsBlock(false, true)}
leafnodes { remotes: [ ${remote(NATS_USER, NATS_PASSWORD, "APP")}, ${remote(SYS_USER, SYS_PASSWORD, "SYS")} ] }
`;
}

// Starts the cluster and (unless told otherwise) the leaf node, and resolves once
// the routes have formed, a JetStream meta leader is known and the leaf node's
// two remotes are connected. A port taken by someone else between its choice
// and the node's start starts it all again on other ports.
export function startCluster({ leafNode = true } = {}) {
  return onFreshPorts(() => formCluster(leafNode));
}

async function formCluster(leafNode) {
  const dir = mkdtempSync(path.join(tmpdir(), "zorv-webui-cluster-"));
  const ports = await freePorts(4 * NODE_NAMES.length + (leafNode ? 2 : 0));
  const nodes = NODE_NAMES.map((name) => {
    const [client, monitor, cluster, leaf] = ports.splice(0, 4);
    return new Node(dir, name, { client, monitor, cluster, leaf });
  });
  const leaf = leafNode ? new Node(dir, LEAF_NAME, { client: ports[0], monitor: ports[1] }) : undefined;
  const all = leaf ? [...nodes, leaf] : nodes;
  const stop = async () => {
    await Promise.all(all.map((n) => n.stop()));
    rmSync(dir, { recursive: true, force: true });
  };
  try {
    for (const node of nodes) {
      writeFileSync(node.conf, clusterNodeConfig(node, nodes.filter((n) => n !== node).map((n) => n.ports.cluster)));
      node.start();
    }
    if (leaf) {
      // Started once node 0 listens, its remotes connect at their first try.
      writeFileSync(leaf.conf, leafConfig(leaf, nodes[0].ports.leaf));
      await nodes[0].ready;
      leaf.start();
    }
    await Promise.all(all.map((n) => n.ready));
    await Promise.all(
      nodes.map((node) =>
        node.waitUntil(async () => {
          const routez = await monitor(node.ports.monitor, "/routez");
          const jsz = await monitor(node.ports.monitor, "/jsz");
          return routez?.num_routes === nodes.length - 1 && !!jsz?.meta_cluster?.leader;
        }, "routes and meta leader"),
      ),
    );
    await leaf?.waitUntil(async () => (await monitor(leaf.ports.monitor, "/leafz"))?.leafnodes === 2, "leaf remotes");
  } catch (e) {
    await stop();
    throw e;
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

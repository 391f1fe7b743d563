// Micro services made with the official NATS JavaScript services client, for
// the browser tests; the client comes from the backend's micro-service peer.
//   node services.mjs <url> <user> <password>
// "billing": two instances of 1.0.0 and one of 1.1.0, three requests answered;
// "idle": one instance without metadata and without requests.
// Prints "ready" once all listen and the requests are done; runs until terminated.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const peerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/tests/microservices/js-peer");
const require = createRequire(path.join(peerDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { connect } = await load("@nats-io/transport-node");
const { Svcm } = await load("@nats-io/services");

const [url, user, pass] = process.argv.slice(2);
const nc = await connect({ servers: url, user, pass });
const svcm = new Svcm(nc);

async function addService(name, version, metadata) {
  const service = await svcm.add({ name, version, description: `${name} for tests`, metadata });
  service.addEndpoint("echo", { subject: `${name}.echo`, handler: (err, msg) => msg.respond(msg.data) });
  return service;
}

await addService("billing", "1.0.0", { region: "eu", tier: "gold" });
await addService("billing", "1.0.0", { region: "us" });
await addService("billing", "1.1.0", { region: "ap" });
await addService("idle", "2.0.0", undefined);
await nc.flush();
for (let i = 0; i < 3; i++) await nc.request("billing.echo", "ping", { timeout: 5000 });
console.log("ready");

const stop = async () => {
  await nc.close();
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

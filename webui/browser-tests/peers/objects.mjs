// Fills an object store with small objects through the official NATS
// JavaScript object-store client (taken from the backend's object-store peer).
//   node objects.mjs <url> <user> <password> <bucket> <count>
// Creates the store when missing; object i is named "obj-" + i padded to 4 digits.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const peerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/tests/objectstore/js-peer");
const require = createRequire(path.join(peerDir, "package.json"));
const load = (name) => import(pathToFileURL(require.resolve(name)).href);
const { connect } = await load("@nats-io/transport-node");
const { Objm } = await load("@nats-io/obj");

const [url, user, pass, bucket, count] = process.argv.slice(2);
const nc = await connect({ servers: url, user, pass });
const store = await new Objm(nc).create(bucket);
const names = Array.from({ length: Number(count) }, (_, i) => `obj-${String(i).padStart(4, "0")}`);
for (let i = 0; i < names.length; i += 25) {
  await Promise.all(names.slice(i, i + 25).map((name) => store.putBlob({ name }, new TextEncoder().encode(`content of ${name}`))));
}
await nc.close();

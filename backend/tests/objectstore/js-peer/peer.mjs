// A peer that reads and writes object stores with the official NATS
// JavaScript client, for the interop tests of the backend.
//
//   node peer.mjs put <url> <user> <password> <bucket> <object name> <file>
//     creates the store when missing, puts the file's bytes under the name
//   node peer.mjs get <url> <user> <password> <bucket> <object name> <file>
//     writes the object's bytes to the file
//
// Both print the object's information as the client reports it (JSON).
import { readFile, writeFile } from "node:fs/promises";
import { connect } from "@nats-io/transport-node";
import { Objm } from "@nats-io/obj";

const [command, servers, user, pass, bucket, name, file] = process.argv.slice(2);
const nc = await connect({ servers, user, pass });
try {
  const objm = new Objm(nc);
  let info;
  if (command === "put") {
    const store = await objm.create(bucket);
    info = await store.putBlob({ name }, new Uint8Array(await readFile(file)));
  } else if (command === "get") {
    const store = await objm.open(bucket);
    const data = await store.getBlob(name);
    if (data === null) throw new Error(`no object ${name}`);
    await writeFile(file, data);
    info = await store.info(name);
  } else {
    throw new Error(`unknown command ${command}`);
  }
  process.stdout.write(JSON.stringify({ name: info.name, size: info.size, chunks: info.chunks, digest: info.digest }));
} finally {
  await nc.close();
}

// A peer that writes and reads key-value buckets with the official NATS
// JavaScript client, for the interop tests of the backend.
//
//   node peer.mjs put <url> <user> <password> <bucket> <key> <value>
//     creates the bucket when missing and puts the value; prints {revision}
//   node peer.mjs get <url> <user> <password> <bucket> <key>
//     prints the latest entry as {key, value, revision, operation}
import { connect } from "@nats-io/transport-node";
import { Kvm } from "@nats-io/kv";

const [command, servers, user, pass, bucket, key, value] = process.argv.slice(2);
const nc = await connect({ servers, user, pass });
try {
  const kvm = new Kvm(nc);
  let out;
  if (command === "put") {
    const kv = await kvm.create(bucket, { history: 5 });
    out = { revision: await kv.put(key, value) };
  } else if (command === "get") {
    const kv = await kvm.open(bucket);
    const entry = await kv.get(key);
    if (entry === null) throw new Error(`no entry for ${key}`);
    out = { key: entry.key, value: entry.string(), revision: entry.revision, operation: entry.operation };
  } else {
    throw new Error(`unknown command ${command}`);
  }
  process.stdout.write(JSON.stringify(out));
} finally {
  await nc.close();
}

// Runs micro services made with the official NATS JavaScript services
// client, for the backend's micro-service tests.
//   node services.mjs <url> <user> <password> <name>:<instances> ...
// Prints "ready" once every instance listens; runs until it is terminated.
import { connect } from "@nats-io/transport-node";
import { Svcm } from "@nats-io/services";

const [url, user, pass, ...specs] = process.argv.slice(2);
const nc = await connect({ servers: url, user, pass });
const svcm = new Svcm(nc);

for (const spec of specs) {
  const [name, count] = spec.split(":");
  for (let i = 0; i < Number(count); i++) {
    const service = await svcm.add({
      name,
      version: "1.2.3",
      description: `${name} for tests`,
      metadata: { instance: String(i) },
    });
    service.addEndpoint("echo", {
      handler: (err, msg) => msg.respond(msg.data),
      metadata: { kind: "echo" },
    });
  }
}
await nc.flush();
console.log("ready");

const stop = async () => {
  await nc.close();
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

// A test responder for consumer pause requests, made with the official NATS
// JavaScript client: nats-server 2.9 has no consumer pause and leaves the subject
// unanswered, so this peer answers as a 2.11 server would.
//   node pauseResponder.mjs <url> <user> <password> <stream> [refused consumer]
// Answers $JS.API.CONSUMER.PAUSE.<stream>.* (a pause, or a resume when no
// future time is given) and refuses the named consumer with an API error.
// Prints "ready" once subscribed, then one line "asked <consumer>" per request;
// runs until terminated.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const peerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/tests/microservices/js-peer");
const require = createRequire(path.join(peerDir, "package.json"));
const { connect } = await import(pathToFileURL(require.resolve("@nats-io/transport-node")).href);

const [url, user, pass, stream, refused] = process.argv.slice(2);
const nc = await connect({ servers: url, user, pass });
const ZERO_TIME = "0001-01-01T00:00:00Z";

nc.subscribe(`$JS.API.CONSUMER.PAUSE.${stream}.*`, {
  callback: (err, msg) => {
    if (err) return;
    const consumer = msg.subject.slice(msg.subject.lastIndexOf(".") + 1);
    let request = {};
    try {
      request = msg.data.length ? JSON.parse(new TextDecoder().decode(msg.data)) : {};
    } catch {
      request = {};
    }
    const pauseUntil = request?.pause_until;
    const pause = typeof pauseUntil === "string" && pauseUntil !== ZERO_TIME;
    const reply =
      consumer === refused
        ? { error: { code: 500, err_code: 10000, description: "pause refused" } }
        : { type: "io.nats.jetstream.api.v1.consumer_pause_response", paused: pause, ...(pause ? { pause_until: pauseUntil } : {}) };
    // Told before the answer goes out, though the test still reads it later.
    console.log(`asked ${consumer}`);
    msg.respond(JSON.stringify(reply));
  },
});
await nc.flush();
console.log("ready");

const stop = async () => {
  await nc.close();
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

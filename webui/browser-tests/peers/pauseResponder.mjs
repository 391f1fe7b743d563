// A test responder for consumer pause requests, made with the official NATS
// JavaScript client: nats-server 2.9 has no consumer pause and leaves the subject
// unanswered, so this peer answers as a 2.11 server would.
//   node pauseResponder.mjs <url> <user> <password> <stream> [refused consumer] [late consumer]
// Answers $JS.API.CONSUMER.PAUSE.<stream>.* (a pause, or a resume when no
// future time is given) and refuses the named consumer with an API error
// whose text is long enough to wrap. The first request for the late consumer
// is answered only when a line "release" arrives on standard input.
// Prints "ready" once subscribed, then one line "asked <consumer>" per request;
// runs until terminated.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const peerDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../backend/tests/microservices/js-peer");
const require = createRequire(path.join(peerDir, "package.json"));
const { connect } = await import(pathToFileURL(require.resolve("@nats-io/transport-node")).href);

const [url, user, pass, stream, refused, late] = process.argv.slice(2);
const nc = await connect({ servers: url, user, pass });
const ZERO_TIME = "0001-01-01T00:00:00Z";
// The late consumer's first answer, until released.
let lateAnswer = late ? null : undefined;
process.stdin.setEncoding("utf8");
process.stdin.on("data", (d) => {
  if (!d.split("\n").includes("release")) return;
  const answer = lateAnswer;
  lateAnswer = undefined;
  answer?.();
});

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
        ? { error: { code: 500, err_code: 10000, description: "pause refused: an operator policy keeps this consumer running through the maintenance window" } }
        : { type: "io.nats.jetstream.api.v1.consumer_pause_response", paused: pause, ...(pause ? { pause_until: pauseUntil } : {}) };
    // Told before the answer goes out, though the test still reads it later.
    console.log(`asked ${consumer}`);
    const answer = () => msg.respond(JSON.stringify(reply));
    if (consumer === late && lateAnswer === null) lateAnswer = answer;
    else answer();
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

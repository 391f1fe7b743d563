// Publishes messages over a plain NATS protocol connection, as any client would.
import net from "node:net";
import { NATS_PASSWORD, NATS_USER } from "./processes.mjs";

// Sends each { subject, data } and resolves once the server has answered a PING
// sent after them, so every message has been processed.
export function publish(natsUrl, messages) {
  const { hostname, port } = new URL(natsUrl);
  const socket = net.connect(Number(port), hostname);
  socket.setEncoding("latin1");
  return new Promise((resolve, reject) => {
    let buffer = "";
    socket.once("error", reject);
    socket.on("data", (chunk) => {
      buffer += chunk;
      for (let end = buffer.indexOf("\r\n"); end >= 0; end = buffer.indexOf("\r\n")) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (line.startsWith("INFO")) {
          const connect = { user: NATS_USER, pass: NATS_PASSWORD, verbose: false, pedantic: false };
          const pubs = messages.map(({ subject, data }) => `PUB ${subject} ${Buffer.byteLength(data)}\r\n${data}\r\n`).join("");
          socket.write(Buffer.from(`CONNECT ${JSON.stringify(connect)}\r\n${pubs}PING\r\n`, "utf8"));
        } else if (line === "PONG") {
          socket.destroy();
          resolve();
        } else if (line.startsWith("-ERR")) {
          socket.destroy();
          reject(new Error(line));
        }
      }
    });
  });
}

// Sends one request and resolves with the text of its reply, as any client
// would: the reply's JSON stays text, so that a test can read its numbers
// digit by digit.
export function natsRequest(natsUrl, subject, data) {
  const { hostname, port } = new URL(natsUrl);
  const socket = net.connect(Number(port), hostname);
  const inbox = `_INBOX.test.${process.pid}.${Date.now()}`;
  let buffer = Buffer.alloc(0);
  return new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end = buffer.indexOf("\r\n"); end >= 0; end = buffer.indexOf("\r\n")) {
        const line = buffer.subarray(0, end).toString("utf8");
        if (line.startsWith("MSG ")) {
          const size = Number(line.split(" ").pop());
          if (buffer.length < end + 2 + size + 2) return;
          const payload = buffer.subarray(end + 2, end + 2 + size).toString("utf8");
          socket.destroy();
          resolve(payload);
          return;
        }
        buffer = buffer.subarray(end + 2);
        if (line.startsWith("INFO")) {
          const connect = { user: NATS_USER, pass: NATS_PASSWORD, verbose: false, pedantic: false };
          socket.write(
            `CONNECT ${JSON.stringify(connect)}\r\nSUB ${inbox} 1\r\nPUB ${subject} ${inbox} ${Buffer.byteLength(data)}\r\n${data}\r\n`,
          );
        } else if (line.startsWith("-ERR")) {
          socket.destroy();
          reject(new Error(line));
        }
      }
    });
  });
}

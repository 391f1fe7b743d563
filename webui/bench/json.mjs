// The web UI's JSON reader and writer (src/lib/json.ts) in headless Chromium,
// next to the browser's JSON.parse and JSON.stringify on the same texts and
// values, in paired rounds: a page of 200 stream messages without big
// integers, with sequences above 2^53, and with those beside one payload of
// zero bytes (4 KiB, 64 KiB, 1 MiB; the text holds each as \u0000 escapes).
// Writing compares the values read with bigints to the same values read by
// JSON.parse.
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { atMost, ratio, Rounds } from "./paired.mjs";
import { launchChromium, runMain } from "./session.mjs";

const MESSAGES = 200;
// Each measure repeats its call until this much time has passed.
const MEASURE_MS = 40;
// Without big integers the browser's reader and writer do all the work; with
// them, the text is scanned once and the value walked once (reading), or the
// value is written through a replacer function and the text mended (writing).
const TARGETS = {
  plain: { reading: 1.3, writing: 1.3 },
  big: { reading: 4, writing: 6 },
};

const CASES = [
  { name: "200 messages, no big integers", big: false, payload: 0 },
  { name: "200 messages with sequences above 2^53", big: true, payload: 0 },
  { name: "the same and a 4 KiB payload of zero bytes", big: true, payload: 4 << 10 },
  { name: "the same and a 64 KiB payload of zero bytes", big: true, payload: 64 << 10 },
  { name: "the same and a 1 MiB payload of zero bytes", big: true, payload: 1 << 20 },
];

// A page of stream messages as the backend sends it; the first message's
// payload is `payload` zero bytes.
function messagesText({ big, payload }) {
  const first = big ? 9007199254740993n : 1000n;
  const messages = Array.from({ length: MESSAGES }, (_, i) => ({
    created: "2026-12-17T10:27:16.123456789Z",
    sequence: `${first + BigInt(i)}`,
    subject: `orders.eu.${i}`,
    header: { "Nats-Msg-Id": [`id-${i}`] },
    data_len: i === 0 && payload ? payload : 62,
    data_str: i === 0 && payload ? "\u0000".repeat(payload) : `{"order":${i},"item":"widget","note":"a \\"quoted\\" word"}`,
    language: "json",
  }));
  return JSON.stringify({ messages }).replace(/"sequence":"(\d+)"/g, '"sequence":$1');
}

// src/lib/json.ts as a script that sets window.zorvJson.
async function jsonScript() {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: true,
      lib: { entry: fileURLToPath(new URL("../src/lib/json.ts", import.meta.url)), formats: ["iife"], name: "zorvJson" },
    },
  });
  return out[0].output[0].code;
}

// In the page: each text, its value read with bigints and read by JSON.parse,
// and the calls to time.
const HARNESS = `
window.cases = [];
window.addCase = (text) => {
  window.cases.push({ text, exact: zorvJson.parseJson(text), rounded: JSON.parse(text) });
};
window.CALLS = {
  "JSON.parse": (c) => JSON.parse(c.text),
  parseJson: (c) => zorvJson.parseJson(c.text),
  "JSON.stringify": (c) => JSON.stringify(c.rounded),
  stringifyJson: (c) => zorvJson.stringifyJson(c.exact),
};
// Milliseconds per call, over calls repeated for at least budgetMs.
window.timeCall = (call, index, budgetMs) => {
  const c = window.cases[index];
  const fn = window.CALLS[call];
  fn(c);
  let calls = 0;
  const began = performance.now();
  let now = began;
  while (now - began < budgetMs) {
    fn(c);
    calls++;
    now = performance.now();
  }
  return (now - began) / calls;
};
`;

async function main() {
  const script = await jsonScript();
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.addScriptTag({ content: script + HARNESS });
    for (const c of CASES) await page.evaluate((text) => window.addCase(text), messagesText(c));
    const rounds = new Rounds(`the JSON reader and writer in headless Chromium, next to JSON.parse and JSON.stringify`);
    const time = (call, index) => () => page.evaluate(([call, index, budget]) => window.timeCall(call, index, budget), [call, index, MEASURE_MS]);
    CASES.forEach((c, i) => {
      for (const call of ["JSON.parse", "parseJson", "JSON.stringify", "stringifyJson"]) rounds.add(`${call} ${i}`, time(call, i));
      const target = c.big ? TARGETS.big : TARGETS.plain;
      rounds.figure(`reading ${c.name}, to JSON.parse`, ratio(`parseJson ${i}`, `JSON.parse ${i}`), atMost(target.reading));
      rounds.figure(`writing ${c.name}, to JSON.stringify`, ratio(`stringifyJson ${i}`, `JSON.stringify ${i}`), atMost(target.writing));
    });
    await rounds.run();
  } finally {
    await browser.close();
  }
}

runMain(main);

// UI benchmark: the stream messages page showing 50 messages of 10 KiB each in
// headless Chromium against the real backend and nats-server, in rounds, quiet
// and with the CPU throttled as on a slow laptop: the time from the arrival of
// the first page of messages to its painted rows.
import { connectionBody } from "../browser-tests/fixtures.mjs";
import { publish } from "../browser-tests/natsPublish.mjs";
import { atMost, Rounds, SLOW_LAPTOP, value } from "./paired.mjs";
import { paintProbe } from "./paintProbe.mjs";
import { runMain, withPage, withSession } from "./session.mjs";

const MESSAGES = 50;
const PAYLOAD = "x".repeat(10 * 1024);
const TARGET_MS = 200;

// Recorded in the page: when the first page of messages has arrived, and when
// its rows have been painted (two frames after the last row is in the document).
const PROBE = paintProbe("/messages\\?size=50", '[data-testid="table-stream_messages"] [role="row"][tabindex]');

async function main() {
  await withSession({ nats: "server" }, async (session) => {
    const { backend, nats } = session;
    const connection = await backend.request("POST", "/api/connections", connectionBody({ name: "Bench", url: nats.url }));
    await backend.request("POST", `/api/connections/${connection.id}/streams/from-config`, { name: "BENCH", subjects: ["bench.>"], storage: "memory", num_replicas: 1 });
    await publish(nats.url, Array.from({ length: MESSAGES }, (_, i) => ({ subject: `bench.${i % 5}`, data: PAYLOAD })));

    const rowsPainted = (rate) =>
      withPage(session, { rate, probe: PROBE }, async (page) => {
        await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
        await page.getByTestId("explorer-entry").filter({ hasText: "BENCH" }).dblclick({ timeout: 120_000 });
        await page.waitForFunction(() => window.__bench.painted !== undefined, null, { timeout: 120_000 });
        const { arrived, painted } = await page.evaluate(() => window.__bench);
        return painted - arrived;
      });

    const rounds = new Rounds(`messages page, ${MESSAGES} messages of 10 KiB: rows painted after the data arrived`);
    for (const rate of [1, SLOW_LAPTOP]) {
      rounds.add(`${rate}x`, () => rowsPainted(rate));
      const how = rate === 1 ? "" : `, CPU throttled ${rate}x`;
      rounds.figure(`messages page rows painted${how}`, value(`${rate}x`), rate === 1 ? atMost(TARGET_MS) : undefined);
    }
    await rounds.run();
  });
}

runMain(main);

// UI benchmark: the first code editor of a page in headless Chromium against the
// real backend and nats-server, in rounds, quiet and with the CPU throttled as on
// a slow laptop: the time from the key-value "Create Key" dialog opening to its
// value editor painted, each round in a fresh browser context (nothing cached),
// after the bucket's page is up as a user would have it.
import { connectionBody } from "../browser-tests/fixtures.mjs";
import { createKvBucket } from "../browser-tests/steps.mjs";
import { atMost, Rounds, SLOW_LAPTOP, value } from "./paired.mjs";
import { runMain, withPage, withSession } from "./session.mjs";

const BUCKET = "settings";
const TARGET_MS = 1000;

// Recorded in the page: when a dialog first is in the document, and when the code
// editor in it has been painted (two frames after its lines are in the document).
const PROBE = `(() => {
  window.__bench = {};
  new MutationObserver((_, obs) => {
    if (window.__bench.opened === undefined && document.querySelector('[role="dialog"]')) {
      window.__bench.opened = performance.now();
    }
    if (window.__bench.opened === undefined || !document.querySelector('[role="dialog"] .monaco-editor .view-lines')) return;
    obs.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => (window.__bench.painted = performance.now())));
  }).observe(document, { childList: true, subtree: true });
})();`;

async function main() {
  await withSession({ nats: "server" }, async (session) => {
    const { backend, nats } = session;
    const connection = await backend.request("POST", "/api/connections", connectionBody({ name: "Bench", url: nats.url }));
    await backend.request("PUT", `/api/connections/${connection.id}/connect`);
    await createKvBucket(backend, connection, BUCKET);

    const editorShown = (rate) =>
      withPage(session, { rate, probe: PROBE }, async (page) => {
        page.setDefaultTimeout(120_000);
        await page.goto(`/?connectionID=${encodeURIComponent(connection.id)}`);
        await page.getByTestId("explorer-entry").filter({ has: page.getByText(BUCKET, { exact: true }) }).dblclick();
        await page.getByTestId("kv-key-count").waitFor();
        await page.getByRole("button", { name: "+ Create Key" }).click();
        await page.waitForFunction(() => window.__bench.painted !== undefined);
        const { opened, painted } = await page.evaluate(() => window.__bench);
        return painted - opened;
      });

    const rounds = new Rounds("first code editor of a page: painted after its dialog opened (key-value Create Key)");
    for (const rate of [1, SLOW_LAPTOP]) {
      rounds.add(`${rate}x`, () => editorShown(rate));
      const how = rate === 1 ? "" : `, CPU throttled ${rate}x`;
      rounds.figure(`first code editor shown after its dialog opens${how}`, value(`${rate}x`), rate === 1 ? atMost(TARGET_MS) : undefined);
    }
    await rounds.run();
  });
}

runMain(main);

// Fixtures of the browser tests. Every test gets its own zorv-backend (own
// folders, token and port), its own nats-server when it asks for one, and its own
// browser context whose page reaches that backend through the fake shell bridge.
import { test as base, expect } from "@playwright/test";
import { Backend, NATS_PASSWORD, NATS_USER, startNats, startStaticServer } from "./processes.mjs";
import { FakeShell } from "./shellBridge.mjs";

export { expect };

export const test = base.extend({
  // The built UI is static: one server per worker serves it to every test.
  web: [
    async ({}, use) => {
      const web = await startStaticServer();
      await use(web);
      await web.close();
    },
    { scope: "worker" },
  ],

  baseURL: async ({ web }, use) => use(web.origin),

  // Keeps the backend's address from the page until the test releases it.
  holdServerSettings: [false, { option: true }],

  backend: async ({ web }, use, testInfo) => {
    const backend = new Backend({ origin: web.origin });
    try {
      await backend.start();
      await use(backend);
    } finally {
      await backend.stop();
      if (testInfo.status !== testInfo.expectedStatus) {
        await testInfo.attach("backend log", { body: backend.log, contentType: "text/plain" });
      }
    }
  },

  // How the test's nats-server runs ({ jetstream: false } turns JetStream off).
  natsOptions: [{}, { option: true }],

  nats: async ({ natsOptions }, use) => {
    const nats = await startNats(natsOptions);
    try {
      await use(nats);
    } finally {
      await nats.stop();
    }
  },

  shell: async ({ backend, holdServerSettings }, use) => {
    await use(
      new FakeShell({ port: backend.port, token: backend.token, dir: backend.dir, logDir: backend.logDir, holdServerSettings }),
    );
  },

  // Each test's context has the fake shell before its first page loads. A test
  // that fails leaves a screenshot of every page still open.
  context: async ({ context, shell }, use, testInfo) => {
    await shell.installInto(context);
    context.on("weberror", (e) => console.error(`page error: ${e.error().message}`));
    await use(context);
    if (testInfo.status !== testInfo.expectedStatus) await attachScreenshots(context.browser(), testInfo);
  },
});

// Pictures of the pages, taken here rather than by the runner's "only-on-failure"
// mode, which shoots every page of every test as its context closes and then
// throws the pictures of the tests that passed away.
async function attachScreenshots(browser, testInfo) {
  for (const page of browser.contexts().flatMap((c) => c.pages())) {
    const body = await page.screenshot({ timeout: 5000 }).catch(() => undefined);
    if (body) await testInfo.attach("screenshot", { body, contentType: "image/png" });
  }
}

// The request body of a connection to `url` with user and password, as the
// connection form sends it.
export function connectionBody({ name, url, username = NATS_USER, password = NATS_PASSWORD }) {
  return {
    name,
    work_connection: {
      context_connection: false,
      context_name: "",
      context_file_path: "",
      url,
      authentication_type: "username_password",
      username_password: { username, password },
      token: "",
      nkey: "",
      creds_file_path: "",
      valid: true,
    },
    stream_settings: {
      realtime_mode_disabled: false,
      message_transformation_settings: { command: "", dir: "", transform_in_lists: false },
    },
    kv_settings: { key_listing_disabled: false },
  };
}

// Stores a connection in the backend directly, for tests about what comes after.
export const storeConnection = (backend, fields) => backend.request("POST", "/api/connections", connectionBody(fields));

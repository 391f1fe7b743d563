// Browser tests of the web UI against the real backend and real nats-servers,
// in Debian's Chromium.
import { availableParallelism } from "node:os";
import path from "node:path";
import { defineConfig } from "@playwright/test";
import { artifactsDir, CHROMIUM } from "./processes.mjs";

// Every test runs a backend, often a nats-server, and a browser context: half the
// cores this process may use keeps a small machine responsive.
const workers = Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2)));

export default defineConfig({
  testDir: ".",
  testMatch: "*.spec.mjs",
  globalSetup: "./globalSetup.mjs",
  fullyParallel: true,
  workers,
  retries: 0,
  forbidOnly: true,
  timeout: 60_000,
  expect: { timeout: 15_000 },
  reporter: [["list"]],
  // Failure screenshots and traces; the screenshots the tests take go to artifactsDir.
  outputDir: path.join(artifactsDir, "browser-tests"),
  use: {
    viewport: { width: 1280, height: 800 },
    screenshot: "only-on-failure",
    launchOptions: {
      executablePath: CHROMIUM,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
});

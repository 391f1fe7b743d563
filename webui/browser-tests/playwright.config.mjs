// Browser tests of the web UI against the real backend and real nats-servers,
// in Debian's Chromium.
import { availableParallelism } from "node:os";
import path from "node:path";
import { defineConfig } from "@playwright/test";
import { artifactsDir, CHROMIUM } from "./processes.mjs";

// Every test runs a backend, often a nats-server, and a browser context, and
// spends most of its time waiting on them: two tests side by side keep two cores
// busy without crowding them. Beyond that, half the cores this process may use
// keeps a larger machine responsive.
const cores = availableParallelism();
const workers = Math.min(4, Math.max(Math.min(2, cores), Math.floor(cores / 2)));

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
  // Failure screenshots (taken by the fixtures) and the backend logs of failed
  // tests; the screenshots the tests take go to artifactsDir.
  outputDir: path.join(artifactsDir, "browser-tests"),
  use: {
    viewport: { width: 1280, height: 800 },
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

// Stops the run early, with the reason, when what the tests drive is not built.
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { artifactsDir, BACKEND_BIN, CHROMIUM, distDir } from "./processes.mjs";

export default function checkPrerequisites() {
  const needed = [
    ["built web UI", path.join(distDir, "index.html"), "run make build"],
    ["zorv-backend", BACKEND_BIN, "run make build"],
    ["Chromium", CHROMIUM, "install Debian's chromium package"],
  ];
  for (const [what, file, fix] of needed) {
    if (!existsSync(file)) throw new Error(`browser tests: ${what} not found at ${file} (${fix})`);
  }
  mkdirSync(artifactsDir, { recursive: true });
}

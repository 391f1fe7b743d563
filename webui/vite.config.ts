import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath, URL } from "node:url";
import { fetchAheadList } from "./build-plugins/fetchAheadList";

export default defineConfig({
  plugins: [
    react(),
    tailwindcss(),
    // The code editor's chunks, fetched once the first screen is idle.
    fetchAheadList(["src/components/codeEditor/CodeEditorImpl.tsx", "src/components/codeEditor/DiffEditorImpl.tsx"]),
  ],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    // Pure model tests run without a DOM; component tests ask for one with a
    // `@vitest-environment jsdom` comment at the top of the file.
    environment: "node",
    // A guard against a test that hangs, not a measure: on a machine whose
    // cores are all busy, a component test's first render alone can take
    // longer than the 5 s default.
    testTimeout: 30_000,
  },
});

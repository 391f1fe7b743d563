import { existsSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import { importX } from "eslint-plugin-import-x";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The layers of src, lowest first. Shared code (every top folder but app and
// features) never imports a feature or the app; a feature never imports the
// app; the app, with main.tsx its entry, composes the features. A feature is
// seen from outside through its index.ts only, and so is a shared folder that
// has one. The rules judge the file an import resolves to: a relative path and
// an "@/" path to the same file are the same import.
const SHARED = ["api", "components", "config", "hotkeys", "lib", "shell", "state", "workspace"];
const ROOT = fileURLToPath(new URL(".", import.meta.url));
const SOURCES = "**/*.{ts,tsx}";

const subfolders = (dir) =>
  readdirSync(new URL(dir, import.meta.url), { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .map((d) => `${dir}/${d.name}`);
const andBelow = (dir) => [dir, ...subfolders(dir).flatMap(andBelow)];
const hasIndex = (dir) => ["index.ts", "index.tsx"].some((f) => existsSync(new URL(`${dir}/${f}`, import.meta.url)));
const inside = (dir, folder) => dir === folder || dir.startsWith(`${folder}/`);

const FEATURES = subfolders("src/features");
// The shared folders with a public index.
const INDEXED = SHARED.flatMap((s) => andBelow(`src/${s}`)).filter(hasIndex);

const zone = (from, message, except) => ({ target: "src/**", from, ...(except && { except }), message });
const NO_APP = zone(["src/app/**"], "shared code and features do not import the app");
const NO_ENTRY = zone("src/main.tsx", "nothing imports the entry");
const NO_FEATURES = zone(["src/features/**"], "shared code does not import features");
// lib is the lowest layer: helpers the API layer and everything above it
// share; beside itself it reaches only the shell's bridge and config.
const ABOVE_LIB = ["api", "components", "hotkeys", "state", "workspace"];
const NO_UPPER_LAYERS = zone(
  ABOVE_LIB.map((s) => `src/${s}/**`),
  `lib imports no layer above it (${ABOVE_LIB.join(", ")}): what both need lives in lib`,
);
// Into other folders through their index only: the features but `own`.
const throughIndex = (folders, message) =>
  folders.length === 0 ? [] : [zone(folders.map((f) => `${f}/**`), message, folders.map((f) => `${f}/index.{ts,tsx}`))];
const intoFeatures = (own) =>
  throughIndex(
    FEATURES.filter((f) => f !== own),
    'a feature is imported from outside through its index.ts: "@/features/<name>"',
  );
// Into the indexed shared folders but the ones `dir` lies in.
const intoShared = (dir) =>
  throughIndex(
    INDEXED.filter((f) => !inside(dir, f)),
    'a shared folder with an index.ts is imported from outside through it: "@/<folder>"',
  );

// Sockets are opened where their address, token and reconnects are handled once.
const NO_SOCKET = {
  selector: "NewExpression[callee.name='WebSocket']",
  message: "a socket is opened through api/ (useSocket, useRunSocket, openBrowserSocket)",
};
// The backend's answers and frames hold 64-bit integers that JSON.parse rounds.
const NO_JSON_PARSE = {
  selector: "CallExpression[callee.object.name='JSON'][callee.property.name='parse']",
  message: "a feature reads JSON with parseFrame (api/socket) or parseJson (lib/json), which keep 64-bit integers exact",
};

// One config block per region of files, with every zone that holds there: a
// later block's options replace an earlier one's (an indexed folder's block
// comes after its top folder's), they do not add up.
const region = (dir, zones, extraFiles = []) => ({
  files: [`${dir}/${SOURCES}`, ...extraFiles],
  rules: { "import-x/no-restricted-paths": ["error", { basePath: ROOT, zones }] },
});

export default tseslint.config(
  { ignores: ["dist", "node_modules", "browser-tests"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended, reactHooks.configs.flat.recommended, jsxA11y.flatConfigs.recommended],
    languageOptions: { globals: globals.browser },
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts", ".tsx"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "tsconfig.json" })],
    },
    rules: {
      "react-hooks/exhaustive-deps": "error",
      // Focus moves into a dialog or popover as it opens; that is what the autoFocus props there do.
      "jsx-a11y/no-autofocus": "off",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // No module reaches itself through its imports, type imports and
      // on-demand imports included.
      "import-x/no-cycle": ["error", { includeTypes: true }],
    },
  },
  ...[...SHARED.map((s) => `src/${s}`), ...INDEXED].map((dir) =>
    region(dir, [NO_FEATURES, NO_APP, NO_ENTRY, ...(inside(dir, "src/lib") ? [NO_UPPER_LAYERS] : []), ...intoShared(dir)]),
  ),
  ...FEATURES.map((f) => region(f, [NO_APP, NO_ENTRY, ...intoFeatures(f), ...intoShared(f)])),
  region("src/app", [NO_ENTRY, ...intoFeatures(), ...intoShared("src/app")], ["src/main.tsx"]),
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/api/**"],
    rules: { "no-restricted-syntax": ["error", NO_SOCKET] },
  },
  {
    // A later block's options replace an earlier one's: features get both.
    files: ["src/features/**/*.{ts,tsx}"],
    rules: { "no-restricted-syntax": ["error", NO_SOCKET, NO_JSON_PARSE] },
  },
);

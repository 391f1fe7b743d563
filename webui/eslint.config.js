import { readdirSync } from "node:fs";
import js from "@eslint/js";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import { importX } from "eslint-plugin-import-x";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The layers of src, lowest first. Shared code (every top folder but app and
// features) never imports a feature or the app; a feature never imports the
// app; the app composes the features. Relative imports stay inside their
// own top folder (or feature folder), so a path across layers is always
// written from "@/" and the rules below see it.
const SHARED = ["api", "components", "config", "hotkeys", "lib", "shell", "state", "workspace"];
const DEEPEST = 6;

const below = (kind) => ({ regex: `^@/${kind}(/|$)`, message: `shared code does not import ${kind === "app" ? "the app" : "features"}` });
const outOf = (depth) => ({
  // Leaving the folder: one "../" more than the file is deep in it.
  regex: `^(\\.\\./){${depth + 1}}|^(\\.\\./){${depth}}\\.\\.$`,
  message: `a relative import stays inside its folder: write a path to another folder from "@/"`,
});
const notTheApp = { regex: "^@/app(/|$)", message: "features do not import the app" };
// A feature is seen from outside through its index.ts only.
const FEATURES = readdirSync(new URL("./src/features", import.meta.url), { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => d.name);
const intoFeatures = (except) => ({
  regex: `^@/features/${except ? `(?!${except}/)` : ""}[^/]+/`,
  message: "a feature is imported from outside through its index.ts: \"@/features/<name>\"",
});

// One config block per folder depth: `files` globs for files `depth` folders
// below a unit root, with the relative-import pattern for that depth.
function layered(rootGlob, patterns) {
  return Array.from({ length: DEEPEST }, (_, depth) => ({
    files: [`${rootGlob}/${"*/".repeat(depth)}*.{ts,tsx}`],
    rules: { "no-restricted-imports": ["error", { patterns: [...patterns, outOf(depth)] }] },
  }));
}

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
  ...layered(`src/{${SHARED.join(",")}}`, [below("features"), below("app")]),
  ...FEATURES.flatMap((f) => layered(`src/features/${f}`, [notTheApp, intoFeatures(f)])),
  ...layered("src/app", [intoFeatures()]),
);

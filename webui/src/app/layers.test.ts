import { ESLint } from "eslint";
import { beforeAll, describe, expect, it } from "vitest";

// The boundaries of src, checked with the project's own ESLint config on
// sources that exist only in this test.
const BOUNDARY_RULES = ["import-x/no-restricted-paths", "no-restricted-syntax"];
const eslint = new ESLint({ cwd: new URL("../..", import.meta.url).pathname, ruleFilter: ({ ruleId }) => BOUNDARY_RULES.includes(ruleId) });
// Loading the config and its plugins is the slow part: once, before the cases.
const LOAD_MS = 120_000;

async function refused(file: string, code: string, rule: string): Promise<boolean> {
  const [result] = await eslint.lintText(code, { filePath: file });
  return result.messages.some((m) => m.ruleId === rule);
}

const refusedImport = (file: string, from: string) => refused(file, `import { x } from "${from}";\nexport const y = x;\n`, "import-x/no-restricted-paths");

describe("import boundaries", () => {
  beforeAll(() => refusedImport("src/lib/warmUp.ts", "react"), LOAD_MS);

  it.each([
    ["shared code importing a feature", "src/components/Example.tsx", "@/features/streams", true],
    ["shared code importing a feature by a relative path", "src/components/Example.tsx", "../features/streams", true],
    ["shared code importing the app", "src/lib/example.ts", "@/app/App", true],
    ["shared code importing the app by a relative path", "src/lib/example.ts", "../app/App", true],
    ["a feature importing the app", "src/features/kv/example.ts", "@/app/routes", true],
    ["a feature importing the app by a relative path", "src/features/kv/example.ts", "../../app/routes", true],
    ["a feature reaching into another feature", "src/features/kv/pages/Example.tsx", "@/features/streams/api", true],
    ["a relative path reaching into another feature", "src/features/kv/pages/Example.tsx", "../../streams/api", true],
    ["the app reaching into a feature", "src/app/example.ts", "@/features/streams/api", true],
    ["the entry reaching into a feature", "src/main.tsx", "@/features/health/openEarly", true],
    ["a feature reaching into a shared folder with an index", "src/features/kv/example.ts", "@/components/form/FieldShell", true],
    ["shared helpers importing the API layer", "src/lib/example.ts", "@/api/apiClient", true],
    ["shared helpers importing the API layer by a relative path", "src/lib/notation/example.ts", "../../api/apiClient", true],
    ["shared helpers importing the workspace", "src/lib/example.ts", "@/workspace/store", true],
    ["shared helpers importing the shell's bridge", "src/lib/example.ts", "@/shell/bridge", false],
    ["the API layer importing shared helpers", "src/api/example.ts", "@/lib/json", false],
    ["shared code reaching into a shared folder with an index", "src/components/streamInfo/Example.tsx", "../form/FieldShell", true],
    ["a feature importing another through its index", "src/features/kv/pages/Example.tsx", "@/features/streams", false],
    ["a feature importing another's index by a relative path", "src/features/kv/pages/Example.tsx", "../../streams", false],
    ["a feature importing its own files", "src/features/kv/pages/Example.tsx", "@/features/kv/api", false],
    ["the app importing a feature through its index", "src/app/example.ts", "@/features/kv", false],
    ["the entry importing a feature through its index", "src/main.tsx", "@/features/health", false],
    ["a feature importing shared code", "src/features/kv/example.ts", "@/components/ui", false],
    ["a feature importing shared code by a relative path", "src/features/kv/example.ts", "../../api/api", false],
    ["a feature importing a shared folder through its index", "src/features/kv/example.ts", "@/components/form", false],
    ["a shared folder importing its own files", "src/components/form/Example.tsx", "./FieldShell", false],
  ])("%s is refused: %s", async (_, file, from, isRefused) => {
    expect(await refusedImport(file, from)).toBe(isRefused);
  });
});

describe("reading JSON", () => {
  beforeAll(() => refusedImport("src/lib/warmUp.ts", "react"), LOAD_MS);

  it.each([
    ["JSON.parse in a feature", "src/features/servers/example.ts", `export const v = JSON.parse("[1]");\n`, true],
    ["JSON.parse in shared code", "src/components/example.ts", `export const v = JSON.parse("[1]");\n`, false],
  ])("%s is refused: %s", async (_, file, code, isRefused) => {
    expect(await refused(file, code, "no-restricted-syntax")).toBe(isRefused);
  });
});

describe("sockets", () => {
  beforeAll(() => refusedImport("src/lib/warmUp.ts", "react"), LOAD_MS);

  it.each([
    ["a feature", "src/features/servers/example.ts", true],
    ["shared code outside api", "src/lib/example.ts", true],
    ["api", "src/api/example.ts", false],
  ])("a WebSocket opened by %s is refused: %s", async (_, file, isRefused) => {
    expect(await refused(file, `export const s = new WebSocket("ws://localhost");\n`, "no-restricted-syntax")).toBe(isRefused);
  });
});

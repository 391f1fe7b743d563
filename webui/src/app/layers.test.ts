import { ESLint } from "eslint";
import { beforeAll, describe, expect, it } from "vitest";

// The import boundaries of src, checked with the project's own ESLint config on
// sources that exist only in this test.
const eslint = new ESLint({ cwd: new URL("../..", import.meta.url).pathname, ruleFilter: ({ ruleId }) => ruleId === "no-restricted-imports" });
// Loading the config and its plugins is the slow part: once, before the cases.
const LOAD_MS = 120_000;

async function refusedImports(file: string, from: string): Promise<boolean> {
  const [result] = await eslint.lintText(`import { x } from "${from}";\nexport const y = x;\n`, { filePath: file });
  return result.messages.some((m) => m.ruleId === "no-restricted-imports");
}

describe("import boundaries", () => {
  beforeAll(() => refusedImports("src/lib/warmUp.ts", "react"), LOAD_MS);

  it.each([
    ["shared code importing a feature", "src/components/Example.tsx", "@/features/streams", true],
    ["shared code importing the app", "src/lib/example.ts", "@/app/App", true],
    ["a feature importing the app", "src/features/kv/example.ts", "@/app/routes", true],
    ["a feature reaching into another feature", "src/features/kv/pages/Example.tsx", "@/features/streams/api", true],
    ["the app reaching into a feature", "src/app/example.ts", "@/features/streams/api", true],
    ["a relative path leaving its feature", "src/features/kv/pages/Example.tsx", "../../streams/api", true],
    ["a feature importing another through its index", "src/features/kv/pages/Example.tsx", "@/features/streams", false],
    ["a feature importing its own files", "src/features/kv/pages/Example.tsx", "@/features/kv/api", false],
    ["the app importing a feature through its index", "src/app/example.ts", "@/features/kv", false],
    ["a feature importing shared code", "src/features/kv/example.ts", "@/components/ui", false],
  ])("%s is refused: %s", async (_, file, from, refused) => {
    expect(await refusedImports(file, from)).toBe(refused);
  });
});

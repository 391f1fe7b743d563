import path from "node:path";
import type { Plugin } from "vite";
import { FETCH_AHEAD_META } from "../src/lib/fetchAhead";

// Writes into the built index.html, for fetchModulesAhead, the files of the
// chunks of `sources` (paths from the project's root): their scripts, the
// shared chunks they import and their style sheets. The entry chunk is left
// out: the page has it. The development server writes nothing, so there the
// page fetches only on import.
export function fetchAheadList(sources: string[]): Plugin {
  let wanted = new Set<string>();
  return {
    name: "fetch-ahead-list",
    apply: "build",
    configResolved(config) {
      wanted = new Set(sources.map((s) => path.resolve(config.root, s)));
    },
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        if (!bundle) return [];
        const files = new Set<string>();
        const add = (fileName: string) => {
          const chunk = bundle[fileName];
          if (!chunk || chunk.type !== "chunk" || chunk.isEntry || files.has(fileName)) return;
          files.add(fileName);
          for (const css of chunk.viteMetadata?.importedCss ?? []) files.add(css);
          for (const imported of chunk.imports) add(imported);
        };
        const found = Object.values(bundle).filter((c) => c.type === "chunk" && c.facadeModuleId && wanted.has(c.facadeModuleId));
        if (found.length !== wanted.size) throw new Error(`fetch-ahead-list: no chunk for some of ${sources.join(", ")}`);
        for (const chunk of found) add(chunk.fileName);
        return [{ tag: "meta", attrs: { name: FETCH_AHEAD_META, content: [...files].join(" ") }, injectTo: "head" }];
      },
    },
  };
}

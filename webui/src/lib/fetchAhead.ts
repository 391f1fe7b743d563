// The name of the page's <meta> whose content lists, space-separated, the
// files of the chunks fetched ahead (written by build-plugins/fetchAheadList.ts).
export const FETCH_AHEAD_META = "fetch-ahead";

// Fetches the chunks the page lists without running them: scripts as module
// preloads, which the browser also compiles off the main thread, and style
// sheets as preloads. Running them later, by importing them, then costs only
// their evaluation. Settles once every file has arrived or failed (a failed one
// is fetched again on import); at once where the page lists none, as under the
// development server.
export function fetchModulesAhead(): Promise<void> {
  // An engine without module preloads would neither fetch nor report: the
  // import then fetches it all.
  if (!document.createElement("link").relList.supports("modulepreload")) return Promise.resolve();
  const listed = document.querySelector<HTMLMetaElement>(`meta[name="${FETCH_AHEAD_META}"]`)?.content ?? "";
  const files = listed.split(" ").filter(Boolean);
  return Promise.all(files.map(preload)).then(() => undefined);
}

function preload(file: string): Promise<void> {
  const link = document.createElement("link");
  if (file.endsWith(".css")) {
    link.rel = "preload";
    link.as = "style";
  } else {
    link.rel = "modulepreload";
  }
  // The address and mode the bundler's loader asks with: a preload serves only
  // a request made the same way, and the loader skips a link it finds.
  link.crossOrigin = "";
  link.href = import.meta.env.BASE_URL + file;
  return new Promise((done) => {
    link.addEventListener("load", () => done());
    link.addEventListener("error", () => done());
    document.head.append(link);
  });
}

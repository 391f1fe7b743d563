// The editor library with its workers, all bundled with the application: no
// script or worker comes from outside it. Loaded only by the editor chunk.
import * as monaco from "monaco-editor";
import EditorWorker from "monaco-editor/editor/editor.worker.js?worker";
import CssWorker from "monaco-editor/language/css/css.worker.js?worker";
import HtmlWorker from "monaco-editor/language/html/html.worker.js?worker";
import JsonWorker from "monaco-editor/language/json/json.worker.js?worker";
import TsWorker from "monaco-editor/language/typescript/ts.worker.js?worker";
import { registerThemes } from "./themes";
import { workerKind, type WorkerKind } from "./workerLabels";

const WORKERS = { json: JsonWorker, css: CssWorker, html: HtmlWorker, typescript: TsWorker, editor: EditorWorker };

// Workers started before any editor asked for them (see startWorkersAhead):
// the first request of a kind takes the one already running.
const startedAhead = new Map<WorkerKind, Worker>();
let workersStarted = false;

self.MonacoEnvironment = {
  getWorker: (_id: string, label: string) => {
    const kind = workerKind(label);
    const ready = startedAhead.get(kind);
    startedAhead.delete(kind);
    return ready ?? new WORKERS[kind]();
  },
};

// Starts, once, the workers every editor needs (the editor's own and the one
// of its default language, JSON), so that they have loaded their code by the
// time the first editor shows.
export function startWorkersAhead() {
  if (workersStarted) return;
  workersStarted = true;
  for (const kind of ["editor", "json"] as const) startedAhead.set(kind, new WORKERS[kind]());
}

registerThemes(monaco);

export { monaco };

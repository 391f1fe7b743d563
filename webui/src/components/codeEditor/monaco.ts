// The editor library with its workers, all bundled with the application: no
// script or worker comes from outside it. Loaded only by the editor chunk.
import * as monaco from "monaco-editor";
import EditorWorker from "monaco-editor/editor/editor.worker.js?worker";
import CssWorker from "monaco-editor/language/css/css.worker.js?worker";
import HtmlWorker from "monaco-editor/language/html/html.worker.js?worker";
import JsonWorker from "monaco-editor/language/json/json.worker.js?worker";
import TsWorker from "monaco-editor/language/typescript/ts.worker.js?worker";
import { registerThemes } from "./themes";
import { workerKind } from "./workerLabels";

const WORKERS = { json: JsonWorker, css: CssWorker, html: HtmlWorker, typescript: TsWorker, editor: EditorWorker };

self.MonacoEnvironment = {
  getWorker: (_id: string, label: string) => new WORKERS[workerKind(label)](),
};

registerThemes(monaco);

export { monaco };

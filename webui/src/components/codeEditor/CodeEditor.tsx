import { moduleOnDemand } from "@/lib/onDemand";
import { CenteredSpinner } from "../ui";
import type { CodeEditorProps, DiffEditorProps } from "./types";

export type { CodeEditorHandle, CodeEditorProps, DiffEditorProps } from "./types";

// The editor library is large: it loads with the first editor shown. Not
// React.lazy, which keeps a failed fetch for good: this one is tried again.
const codeEditor = moduleOnDemand(() => import("./CodeEditorImpl"));
const diffEditor = moduleOnDemand(() => import("./DiffEditorImpl"));

export function CodeEditor(props: CodeEditorProps) {
  const Editor = codeEditor.use()?.default;
  return Editor ? <Editor {...props} /> : <CenteredSpinner debounce />;
}

export function DiffEditor(props: DiffEditorProps) {
  const Editor = diffEditor.use()?.default;
  return Editor ? <Editor {...props} /> : <CenteredSpinner debounce />;
}

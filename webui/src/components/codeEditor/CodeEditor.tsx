import { lazy, Suspense } from "react";
import { CenteredSpinner } from "../ui";
import type { CodeEditorProps, DiffEditorProps } from "./types";

export type { CodeEditorHandle, CodeEditorProps, DiffEditorProps } from "./types";

// The editor library is large: it loads with the first editor shown.
const CodeEditorImpl = lazy(() => import("./CodeEditorImpl"));
const DiffEditorImpl = lazy(() => import("./DiffEditorImpl"));

export function CodeEditor(props: CodeEditorProps) {
  return (
    <Suspense fallback={<CenteredSpinner debounce />}>
      <CodeEditorImpl {...props} />
    </Suspense>
  );
}

export function DiffEditor(props: DiffEditorProps) {
  return (
    <Suspense fallback={<CenteredSpinner debounce />}>
      <DiffEditorImpl {...props} />
    </Suspense>
  );
}

import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { moduleOnDemand, onDemandModulesArrived, whenIdle } from "@/lib/onDemand";
import { CenteredSpinner } from "../ui";
import type { CodeEditorProps, DiffEditorProps } from "./types";

export type { CodeEditorHandle, CodeEditorProps, DiffEditorProps } from "./types";

// The editor library is large: it loads with the first editor shown. Not
// React.lazy, which keeps a failed fetch for good: this one is tried again.
const codeEditor = moduleOnDemand(() => import("./CodeEditorImpl"));
const diffEditor = moduleOnDemand(() => import("./DiffEditorImpl"));

// Fetches the editor's code and starts its workers once the page is idle
// after the first screen, so that the first editor a user opens shows at once.
// It waits for the parts of the application and the answers under way: the
// editor's code takes the main thread for a while, which must not hold up the
// explorer or the lists they bring.
export function PrefetchCodeEditor() {
  const queryClient = useQueryClient();
  useEffect(
    () =>
      whenIdle(
        () => {
          codeEditor.prefetch();
          diffEditor.prefetch();
          import("./monaco").then(
            (m) => m.startWorkersAhead(),
            () => undefined,
          );
        },
        () => onDemandModulesArrived() && queryClient.isFetching() === 0,
      ),
    [queryClient],
  );
  return null;
}

export function CodeEditor(props: CodeEditorProps) {
  const Editor = codeEditor.use()?.default;
  return Editor ? <Editor {...props} /> : <CenteredSpinner debounce />;
}

export function DiffEditor(props: DiffEditorProps) {
  const Editor = diffEditor.use()?.default;
  return Editor ? <Editor {...props} /> : <CenteredSpinner debounce />;
}

import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";
import { fetchModulesAhead } from "@/lib/fetchAhead";
import { moduleOnDemand, onDemandModulesArrived } from "@/lib/onDemand";
import { whenIdle } from "@/lib/whenIdle";
import { CenteredSpinner } from "../ui";
import type { CodeEditorProps, DiffEditorProps } from "./types";

export type { CodeEditorHandle, CodeEditorProps, DiffEditorProps } from "./types";

// The editor library is large: it loads with the first editor shown. Not
// React.lazy, which keeps a failed fetch for good: this one is tried again.
const codeEditor = moduleOnDemand(() => import("./CodeEditorImpl"));
const diffEditor = moduleOnDemand(() => import("./DiffEditorImpl"));

// How long nobody must have touched the page before the editor's code runs
// ahead of its first use.
const RUN_AHEAD_AFTER_INPUT_MS = 1000;

// Gets the editor ready ahead of its first use, so that the first editor a user
// opens shows at once, in two steps. First its code is fetched and compiled,
// mostly off the main thread, as soon as the parts of the application asked
// for have arrived, however busy the page is: waiting for the page's answers
// too would start it just as a user, who has what they wanted to see, opens a
// dialog with an editor, which then waits for all of it. Then, once the page
// is idle, its answers have arrived and nobody has touched it for a second,
// the code runs and the editor's workers start: running it holds the main
// thread for a few hundred milliseconds, which must not land on a scroll or a
// click that has just begun.
export function PrefetchCodeEditor() {
  const queryClient = useQueryClient();
  useEffect(() => {
    const answered = () => onDemandModulesArrived() && queryClient.isFetching() === 0;
    const runAhead = () => {
      codeEditor.prefetch();
      diffEditor.prefetch();
      import("./monaco").then(
        (m) => m.startWorkersAhead(),
        () => undefined,
      );
    };
    let unmounted = false;
    let cancel = whenIdle(
      () =>
        fetchModulesAhead().then(() => {
          if (!unmounted) cancel = whenIdle(runAhead, { settled: answered, inputQuietMs: RUN_AHEAD_AFTER_INPUT_MS });
        }),
      { settled: onDemandModulesArrived, brief: true },
    );
    return () => {
      unmounted = true;
      cancel();
    };
  }, [queryClient]);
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

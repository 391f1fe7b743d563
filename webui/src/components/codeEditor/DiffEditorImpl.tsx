import { useEffect, useRef } from "react";
import { cn } from "../ui";
import { monaco } from "./monaco";
import type { DiffEditorProps } from "./types";
import { useEditorTheme } from "./useEditorTheme";

// Side by side; rebuilt whenever a text, the language, the read-only flag or the
// theme changes (the previous editor and models are disposed first).
export default function DiffEditorImpl({ originalCode, modifiedCode, language = "json", readonly = true, className }: DiffEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const { editorTheme } = useEditorTheme();
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    monaco.editor.setTheme(editorTheme);
    const original = monaco.editor.createModel(originalCode, language);
    const modified = monaco.editor.createModel(modifiedCode, language);
    const diff = monaco.editor.createDiffEditor(el, {
      readOnly: readonly,
      originalEditable: false,
      renderSideBySide: true,
      useInlineViewWhenSpaceIsLimited: false,
      minimap: { enabled: false },
      padding: { top: 10, bottom: 10 },
      scrollBeyondLastLine: false,
      automaticLayout: true,
      theme: editorTheme,
    });
    diff.setModel({ original, modified });
    return () => {
      diff.dispose();
      original.dispose();
      modified.dispose();
    };
  }, [originalCode, modifiedCode, language, readonly, editorTheme]);
  return <div ref={host} className={cn("h-full min-h-0", className)} data-testid="diff-editor" />;
}

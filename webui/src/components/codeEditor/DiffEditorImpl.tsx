import { useEffect, useRef, useState } from "react";
import { cn } from "../ui";
import { monaco } from "./monaco";
import type { DiffEditorProps } from "./types";
import { useEditorTheme } from "./useEditorTheme";

type Models = { original: monaco.editor.ITextModel; modified: monaco.editor.ITextModel };

// Side by side. The editor and its two models live as long as the view: new
// texts go into the same models, so a diff still being computed is never left
// with models that are gone.
export default function DiffEditorImpl({ originalCode, modifiedCode, language = "json", readonly = true, className }: DiffEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const { editorTheme } = useEditorTheme();
  const [models, setModels] = useState<Models>();

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const original = monaco.editor.createModel("", language);
    const modified = monaco.editor.createModel("", language);
    const diff = monaco.editor.createDiffEditor(el, {
      readOnly: readonly,
      originalEditable: false,
      renderSideBySide: true,
      useInlineViewWhenSpaceIsLimited: false,
      minimap: { enabled: false },
      padding: { top: 10, bottom: 10 },
      scrollBeyondLastLine: false,
      automaticLayout: true,
    });
    diff.setModel({ original, modified });
    setModels({ original, modified });
    return () => {
      diff.setModel(null);
      diff.dispose();
      original.dispose();
      modified.dispose();
      setModels(undefined);
    };
    // The language of existing models is set below; a new one needs no new editor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [readonly]);

  useEffect(() => {
    if (!models) return;
    for (const [model, text] of [[models.original, originalCode], [models.modified, modifiedCode]] as const) {
      if (model.getValue() !== text) model.setValue(text);
      monaco.editor.setModelLanguage(model, language);
    }
  }, [models, originalCode, modifiedCode, language]);

  useEffect(() => monaco.editor.setTheme(editorTheme), [editorTheme]);

  return <div ref={host} className={cn("h-full min-h-0", className)} data-testid="diff-editor" />;
}

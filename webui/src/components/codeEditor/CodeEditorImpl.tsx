import type * as Monaco from "monaco-editor";
import { useEffect, useImperativeHandle, useRef, useState } from "react";
import { useGlobalUiSetting } from "@/api/useUiSetting";
import { debounce } from "@/lib/debounce";
import { IconCheck, IconCopy, IconMaximize, IconWrap, IconX } from "../icons";
import { Button, Tooltip, cn } from "../ui";
import { monaco } from "./monaco";
import { EDITOR_BACKDROP } from "./themes";
import { EDITOR_LANGUAGES, type CodeEditorProps } from "./types";
import { useEditorTheme } from "./useEditorTheme";

const FORMAT_AGAIN_MS = 100;
const COPIED_MS = 1200;
const LAYOUT_THROTTLE_MS = 16;

const SINGLE_LINE: Monaco.editor.IStandaloneEditorConstructionOptions = {
  lineNumbers: "off",
  folding: false,
  glyphMargin: false,
  contextmenu: false,
  links: false,
  renderLineHighlight: "none",
  scrollbar: { vertical: "hidden", horizontal: "hidden", handleMouseWheel: false },
  overviewRulerLanes: 0,
  lineDecorationsWidth: 0,
  fontSize: 14,
  acceptSuggestionOnEnter: "on",
  wordWrap: "off",
  scrollBeyondLastColumn: 0,
  padding: { top: 4 },
};

export default function CodeEditorImpl(props: CodeEditorProps) {
  const { code, readonly = false, defaultLang = "json", allowFullscreen = true, singleLineMode = false, hideActionButtons = false } = props;
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Monaco.editor.IStandaloneCodeEditor | undefined>(undefined);
  const { editorTheme, dark } = useEditorTheme();
  const autoFormat = useGlobalUiSetting("autoFormat", "false");
  const startFormatted = readonly && autoFormat.value === "true" && props.autoFormatEnabled !== false;
  const [language, setLanguage] = useState(defaultLang);
  const [wrap, setWrap] = useState(!singleLineMode);
  const [formatted, setFormatted] = useState(false);
  const [hidden, setHidden] = useState(false);
  const [copied, setCopied] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  const onChange = useRef(props.onChange);
  const onSave = useRef(props.onSave);
  const readOnlyNow = useRef(readonly);
  // Set while a format action edits a read-only view: the user's keys are refused.
  const formatting = useRef(false);
  useEffect(() => {
    onChange.current = props.onChange;
    onSave.current = props.onSave;
    readOnlyNow.current = readonly;
  });

  useImperativeHandle(props.handle, () => ({
    focus: () => editor.current?.focus(),
    clear: () => editor.current?.setValue(""),
  }), []);

  // Created once; options follow below.
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const ed = monaco.editor.create(el, {
      value: code,
      language: defaultLang,
      minimap: { enabled: false },
      padding: { top: 10 },
      wordWrap: singleLineMode ? "off" : "on",
      renderFinalNewline: "off",
      scrollBeyondLastLine: false,
      automaticLayout: false,
      fixedOverflowWidgets: true,
      readOnly: readonly,
      ...(singleLineMode ? SINGLE_LINE : {}),
    });
    editor.current = ed;
    const sub = ed.onDidChangeModelContent(() => onChange.current?.(ed.getValue()));
    // Keys reach the editor's key bindings after this handler: stopping them
    // here keeps a command (a deletion, an undo) from editing during a format.
    const keys = ed.onKeyDown((e) => {
      if (!formatting.current) return;
      e.preventDefault();
      e.stopPropagation();
    });
    ed.addAction({
      id: "zorv.save",
      label: "Save",
      keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS],
      precondition: undefined,
      run: () => onSave.current?.(ed.getValue()),
    });
    // Each resize sets the layout for the end of the throttle period since the
    // last layout (at once when that has passed).
    let last = 0;
    const layout = debounce(
      () => {
        last = performance.now();
        ed.layout();
      },
      () => Math.max(0, LAYOUT_THROTTLE_MS - (performance.now() - last)),
    );
    const ro = new ResizeObserver(() => layout());
    ro.observe(el);
    return () => {
      layout.cancel();
      ro.disconnect();
      sub.dispose();
      keys.dispose();
      ed.getModel()?.dispose();
      ed.dispose();
      editor.current = undefined;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => monaco.editor.setTheme(editorTheme), [editorTheme]);
  useEffect(() => {
    const model = editor.current?.getModel();
    if (model) monaco.editor.setModelLanguage(model, language);
  }, [language]);
  useEffect(() => editor.current?.updateOptions({ wordWrap: wrap ? "on" : "off" }), [wrap]);
  useEffect(() => editor.current?.updateOptions({ readOnly: readonly }), [readonly]);

  // Text from outside replaces the editor's unless it is already the same.
  useEffect(() => {
    const ed = editor.current;
    if (!ed || ed.getValue() === code) return;
    ed.setValue(code);
    setFormatted(false);
  }, [code]);

  // The format action edits only a writable editor: a read-only view is
  // writable for the action alone, with the user's input refused meanwhile,
  // and read-only again as soon as it has run.
  const formatOnce = async (ed: Monaco.editor.IStandaloneCodeEditor) => {
    const guarded = readOnlyNow.current;
    if (guarded) {
      formatting.current = true;
      ed.updateOptions({ readOnly: false, domReadOnly: true });
    }
    try {
      await ed.getAction("editor.action.formatDocument")?.run();
    } finally {
      if (guarded) {
        ed.updateOptions({ readOnly: readOnlyNow.current, domReadOnly: false });
        formatting.current = false;
      }
    }
  };
  const runFormat = async () => {
    const ed = editor.current;
    if (!ed || language === "plaintext") return;
    setHidden(true);
    await formatOnce(ed);
    await new Promise((r) => setTimeout(r, FORMAT_AGAIN_MS));
    if (editor.current === ed) await formatOnce(ed);
    setTimeout(() => setHidden(false), 1);
    setFormatted(true);
  };
  const resetFormat = () => {
    editor.current?.setValue(code);
    setFormatted(false);
  };

  const autoFormatted = useRef(false);
  useEffect(() => {
    if (!startFormatted || autoFormatted.current) return;
    autoFormatted.current = true;
    void runFormat();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [startFormatted]);

  const copyRaw = () => {
    void navigator.clipboard?.writeText(code).catch(() => undefined);
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <div
      className={cn(
        "flex min-h-0 flex-col",
        fullscreen ? "fixed inset-0 z-40 p-3" : "h-full",
        props.className,
      )}
      style={{ background: dark ? EDITOR_BACKDROP.dark : EDITOR_BACKDROP.light }}
      data-testid="code-editor"
      data-language={language}
    >
      {fullscreen && <div className="pb-2 text-sm font-semibold">{props.fullscreenTitle}</div>}
      {!hideActionButtons && !singleLineMode && (
        <div className="flex shrink-0 items-center gap-1 px-2 py-1">
          <select
            aria-label="Language"
            value={language}
            onChange={(e) => setLanguage(e.target.value)}
            className="h-7 rounded border border-border bg-bg px-1 text-xs"
          >
            {EDITOR_LANGUAGES.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
          <Tooltip content="Toggle Word Wrap">
            <Button size="sm" variant="ghost" aria-label="Toggle Word Wrap" aria-pressed={wrap} onClick={() => setWrap((w) => !w)}>
              <IconWrap />
            </Button>
          </Tooltip>
          {readonly ? (
            <Button size="sm" variant="ghost" onClick={() => (formatted ? resetFormat() : void runFormat())} disabled={language === "plaintext"}>
              {formatted ? "Reset Formatting" : "Format Content"}
            </Button>
          ) : (
            <Button size="sm" variant="ghost" onClick={() => void runFormat()} disabled={language === "plaintext"}>
              Format
            </Button>
          )}
          <div className="flex-1" />
          {readonly && (
            <Tooltip content="Copy Raw Value">
              <Button size="sm" variant="ghost" aria-label="Copy Raw Value" onClick={copyRaw}>
                {copied ? <IconCheck className="text-green-500" /> : <IconCopy />}
              </Button>
            </Tooltip>
          )}
          {allowFullscreen && (
            <Tooltip content={fullscreen ? "Close Fullscreen" : "Fullscreen"}>
              <Button size="sm" variant="ghost" aria-label={fullscreen ? "Close Fullscreen" : "Fullscreen"} onClick={() => setFullscreen((f) => !f)}>
                {fullscreen ? <IconX /> : <IconMaximize />}
              </Button>
            </Tooltip>
          )}
        </div>
      )}
      <div ref={host} id={props.id} className={cn("min-h-0 flex-1", hidden && "invisible", singleLineMode && "h-[26px] flex-none")} />
    </div>
  );
}

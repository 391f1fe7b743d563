import type { Ref } from "react";

export interface CodeEditorHandle {
  focus(): void;
  clear(): void;
}

export interface CodeEditorProps {
  code: string;
  id?: string;
  readonly?: boolean;
  defaultLang?: string;
  allowFullscreen?: boolean;
  fullscreenTitle?: string;
  onChange?: (text: string) => void;
  onSave?: (text: string) => void;
  singleLineMode?: boolean;
  hideActionButtons?: boolean;
  autoFormatEnabled?: boolean;
  handle?: Ref<CodeEditorHandle>;
  className?: string;
}

export interface DiffEditorProps {
  originalCode: string;
  modifiedCode: string;
  language?: string;
  readonly?: boolean;
  className?: string;
}

export const EDITOR_LANGUAGES = [
  { value: "json", label: "JSON" },
  { value: "plaintext", label: "Text" },
  { value: "xml", label: "XML" },
];

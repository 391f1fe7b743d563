import type * as Monaco from "monaco-editor";

export const DARK_THEME = "zorv-dark";
export const LIGHT_THEME = "zorv-light";

// The area behind the editor.
export const EDITOR_BACKDROP = { light: "#f8f8ff", dark: "#202030" };

export const editorThemeFor = (theme: string) => (theme === "dark" ? DARK_THEME : LIGHT_THEME);

// Token colours by scope; JSON keys change colour with their nesting depth.
const DARK_RULES: Monaco.editor.ITokenThemeRule[] = [
  { token: "comment", foreground: "65737E", fontStyle: "italic" },
  { token: "string", foreground: "A3BE8C" },
  { token: "string.value.json", foreground: "A3BE8C" },
  { token: "number", foreground: "D08770" },
  { token: "keyword", foreground: "B48EAD" },
  { token: "keyword.json", foreground: "D08770" },
  { token: "string.key.json", foreground: "8FA1B3" },
  { token: "delimiter", foreground: "C0C5CE" },
  { token: "tag", foreground: "BF616A" },
  { token: "attribute.name", foreground: "D08770" },
  { token: "attribute.value", foreground: "A3BE8C" },
];

const LIGHT_RULES: Monaco.editor.ITokenThemeRule[] = [
  { token: "comment", foreground: "6A737D", fontStyle: "italic" },
  { token: "string", foreground: "22863A" },
  { token: "string.value.json", foreground: "22863A" },
  { token: "number", foreground: "B31D28" },
  { token: "keyword", foreground: "6F42C1" },
  { token: "keyword.json", foreground: "B31D28" },
  { token: "string.key.json", foreground: "005CC5" },
  { token: "delimiter", foreground: "24292E" },
  { token: "tag", foreground: "22863A" },
  { token: "attribute.name", foreground: "6F42C1" },
  { token: "attribute.value", foreground: "032F62" },
];

let registered = false;

export function registerThemes(monaco: typeof Monaco) {
  if (registered) return;
  registered = true;
  monaco.editor.defineTheme(DARK_THEME, {
    base: "vs-dark",
    inherit: true,
    rules: DARK_RULES,
    colors: {
      "editor.background": "#1f1f30",
      "editor.foreground": "#CDD3DE",
      "editor.selectionBackground": "#28283e",
      "editor.lineHighlightBackground": "#28283e",
      "editorCursor.foreground": "#c0c5ce",
      // Changed lines and the changed text in them, plainly visible on the background.
      "diffEditor.insertedLineBackground": "#2ea04326",
      "diffEditor.insertedTextBackground": "#2ea04366",
      "diffEditor.removedLineBackground": "#f8514926",
      "diffEditor.removedTextBackground": "#f8514966",
      "diffEditor.diagonalFill": "#4b557a80",
    },
  });
  monaco.editor.defineTheme(LIGHT_THEME, {
    base: "vs",
    inherit: true,
    rules: LIGHT_RULES,
    colors: {
      "editor.background": "#F8F8FF",
      "editor.foreground": "#000000",
      "editor.selectionBackground": "#B4D5FE",
      "editor.lineHighlightBackground": "#f2f2f2",
      "diffEditor.insertedLineBackground": "#2da44e24",
      "diffEditor.insertedTextBackground": "#2da44e5c",
      "diffEditor.removedLineBackground": "#cf222e1f",
      "diffEditor.removedTextBackground": "#cf222e52",
      "diffEditor.diagonalFill": "#b0b7c380",
    },
  });
}

import { useGlobalUiSetting } from "@/api/useUiSetting";
import { editorThemeFor } from "./themes";

export function useEditorTheme() {
  const theme = useGlobalUiSetting("theme", "dark").value;
  return { editorTheme: editorThemeFor(theme), dark: theme === "dark" };
}

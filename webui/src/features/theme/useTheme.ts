import { useEffect } from "react";
import { useGlobalUiSetting } from "@/api/useUiSetting";
import { rememberTheme } from "@/shell/bridge";

export function useTheme() {
  const setting = useGlobalUiSetting("theme", "dark");
  const toggle = () => setting.setValue(setting.value === "dark" ? "light" : "dark");
  return { theme: setting.value, loaded: setting.loaded, toggle };
}

// Applies the stored theme to the page once it is known.
export function useApplyTheme() {
  const { theme, loaded } = useTheme();
  useEffect(() => {
    if (!loaded) return;
    const dark = theme === "dark";
    document.body.classList.toggle("dark", dark);
    rememberTheme(dark ? "dark" : "light").catch(() => undefined);
  }, [theme, loaded]);
}

export function currentThemeFromBody(): string {
  return document.body.classList.contains("dark") ? "dark" : "light";
}

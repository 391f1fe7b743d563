// The light and dark themes, as the app and other features see them.
export { currentThemeFromBody, useApplyTheme, useTheme } from "./useTheme";

// The settings dialog, as the app and other features see it.
export { settingsDialogOpenAtom } from "./dialog/state";
export const loadSettingsDialog = () => import("./dialog/SettingsDialog");

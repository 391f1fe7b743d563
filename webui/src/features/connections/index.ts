// Stored connections, connecting and their status, as the app and other features see them.
export { useConnections } from "./api";
export { ConnectionSwitcher } from "./ConnectionSwitcher";
export { OutageBanner } from "./OutageBanner";
export { connectErrorAtom, connectingAtom, manageDialogAtom, selectedConnectionIDAtom, switcherOpenAtom } from "./state";
export type { ConnectionDTO } from "./types";
export { useConnectionEffects } from "./useConnectionEffects";
export { useOutageRecovery } from "./useOutageRecovery";
export { useConnectedServerVersion } from "./useServerVersion";
export { useStatusSocket } from "./useStatusSocket";
export { useSysConnectionFlag } from "./useSysConnectionFlag";
export const loadManageConnectionsDialog = () => import("./ManageConnectionsDialog");
export const loadConnectionDialogs = () => import("./ConnectionDialogs");
export const loadConnectErrorScreen = () => import("./ConnectErrorScreen");

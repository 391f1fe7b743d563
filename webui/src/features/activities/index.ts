// The activities of a connection and their panel, as the app and other features see them.
export { activitiesAtom, activitiesPanelOpenAtom } from "./state";
export const loadActivitiesButton = () => import("./ActivitiesButton");

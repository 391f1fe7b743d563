// The window's navigation rail and sidebar, as the app sees them.
export { NavigationRail } from "./NavigationRail";
export { Sidebar } from "./Sidebar";
export { initialSidebarSize } from "./sidebarModel";

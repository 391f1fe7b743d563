import { useAtom, useAtomValue, useSetAtom } from "jotai";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { IconCommand, IconMoon, IconPlus, IconSettings, IconSidebar, IconSun } from "@/components/frameIcons";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { Button, CenteredSpinner, Tooltip } from "@/components/ui";
import { connectErrorAtom, connectingAtom, ConnectionSwitcher, loadConnectErrorScreen, loadConnectionDialogs, loadManageConnectionsDialog, manageDialogAtom, OutageBanner, selectedConnectionIDAtom, useConnectionEffects, useOutageRecovery, useStatusSocket, useSysConnectionFlag } from "@/features/connections";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useGlobalUiSetting } from "@/api/useUiSetting";
import { useTheme } from "@/features/theme";
import { RouteRegistry, RouteRegistryContext } from "@/workspace/routeRegistry";
import { Workspace, WorkspaceSlots } from "./workspaceView/Workspace";
import { ExplorerDragArea } from "@/features/explorer";
import { initialSidebarSize, NavigationRail, Sidebar } from "@/features/layout";
import { commandPaletteOpenAtom, loadContentPalette, loadCreatePalette, PaletteHotkeys } from "@/features/palettes";
import { loadSettingsDialog } from "@/features/settings";
import { currentConnectionIDAtom } from "@/state/atoms";
import { locale } from "@/lib/locale";
import { AfterFirstScreen, lazyNamed, moduleOnDemand } from "@/lib/onDemand";

// Not on the first screen: fetched once it is up (see lib/onDemand.tsx).
const manageDialog = moduleOnDemand(loadManageConnectionsDialog);
const connectionDialogs = moduleOnDemand(loadConnectionDialogs);
const commandDialog = moduleOnDemand(() => import("./AppCommandDialog"));
const contentPalette = moduleOnDemand(loadContentPalette);
const createPalette = moduleOnDemand(loadCreatePalette);
const settingsDialog = moduleOnDemand(loadSettingsDialog);
// The tab routes of every feature: only tabs need them, and the first screen shows none.
const routes = moduleOnDemand(() => import("./routes").then((m) => ({ registry: m.createRouteRegistry() })));
const NO_ROUTES = new RouteRegistry();
const connectErrorScreen = moduleOnDemand(loadConnectErrorScreen);
// The code editor's fetching ahead comes with the parts above, which it waits
// for, so that it starts as soon as they are in.
const codeEditorAhead = moduleOnDemand(() => import("@/components/codeEditor/CodeEditor"));
const Toaster = lazyNamed(() => import("sonner"), "Toaster");

export function AppLayout() {
  useStatusSocket();
  useSysConnectionFlag();
  useConnectionEffects();
  useOutageRecovery();
  const connecting = useAtomValue(connectingAtom);
  const connectError = useAtomValue(connectErrorAtom);
  const { theme } = useTheme();
  // A failed connection shows later than the first screen.
  const ConnectErrorScreen = connectErrorScreen.use()?.ConnectErrorScreen;
  const sidebarSize = useGlobalUiSetting("sidebarSize", "");
  const sidebarCollapsed = useGlobalUiSetting("sidebarCollapsed", "false");
  const navigation = useGlobalUiSetting("selectedNavigation", "explorer");
  const collapsed = sidebarCollapsed.value === "true";
  const explorerActive = navigation.value === "explorer";
  const chooseExplorer = () => {
    navigation.setValue("explorer");
    if (collapsed) sidebarCollapsed.setValue("false");
  };
  // The frame is drawn at once: the stored width, a request away, replaces
  // the default when it arrives.
  const sidebarStart = initialSidebarSize(sidebarSize.loaded ? sidebarSize.initialValue : undefined);
  const storeSize = useCallback((size: number) => sidebarSize.setValue(String(Math.round(size * 100) / 100)), [sidebarSize]);
  return (
    <div className="flex h-full w-full">
      <NavigationRail explorerActive={explorerActive} sidebarExpanded={!collapsed} onChooseExplorer={chooseExplorer} />
      <RoutesProvider>
        <ExplorerDragArea dropTargets={<WorkspaceSlots />}>
          <Sidebar
            size={sidebarStart}
            onResize={storeSize}
            collapsed={collapsed}
            onToggleCollapsed={() => sidebarCollapsed.setValue(collapsed ? "false" : "true")}
            showExplorer={explorerActive}
          />
          <div className="flex min-w-0 flex-1 flex-col">
            <TopBar />
            <OutageBanner />
            <main className="min-h-0 flex-1">{connecting ? <CenteredSpinner /> : connectError ? ConnectErrorScreen && <ConnectErrorScreen error={connectError} /> : <RoutedWorkspace />}</main>
          </div>
        </ExplorerDragArea>
      </RoutesProvider>
      <PaletteHotkeys />
      <OnDemandDialogs />
      <AfterFirstScreen>
        <PageLanguage />
        <Toaster position="bottom-right" richColors theme={theme === "light" ? "light" : "dark"} />
      </AfterFirstScreen>
    </div>
  );
}

// The document's language, set once the first screen is up (see lib/locale.ts).
function PageLanguage() {
  useEffect(() => {
    document.documentElement.lang = locale();
  }, []);
  return null;
}

// A connection's workspace waits for the routes of its tabs.
function RoutedWorkspace() {
  const registry = routes.use()?.registry;
  const connectionID = useAtomValue(currentConnectionIDAtom);
  if (!registry && connectionID) return <CenteredSpinner />;
  return <Workspace />;
}

// The routes of the tabs, for the workspace and for the tabs the explorer's
// drag layer draws into it (outside the workspace in React's tree).
function RoutesProvider({ children }: { children: ReactNode }) {
  const registry = routes.use()?.registry;
  return <RouteRegistryContext.Provider value={registry ?? NO_ROUTES}>{children}</RouteRegistryContext.Provider>;
}

// Rendered with the first screen, so that their fetch starts once it is up
// (and the code editor's fetching ahead with them).
function OnDemandDialogs() {
  const ManageConnectionsDialog = manageDialog.use()?.ManageConnectionsDialog;
  const dialogs = connectionDialogs.use();
  const ContentPalette = contentPalette.use()?.ContentPalette;
  const CreatePalette = createPalette.use()?.CreatePalette;
  const SettingsDialog = settingsDialog.use()?.SettingsDialog;
  const PrefetchCodeEditor = codeEditorAhead.use()?.PrefetchCodeEditor;
  return (
    <>
      {ManageConnectionsDialog && <ManageConnectionsDialog />}
      {dialogs && <dialogs.OpenInDialog />}
      {dialogs && <dialogs.InvalidConnectionDialog />}
      {ContentPalette && <ContentPalette />}
      {CreatePalette && <CreatePalette />}
      {SettingsDialog && <SettingsDialog />}
      {PrefetchCodeEditor && <PrefetchCodeEditor />}
    </>
  );
}

function TopBar() {
  const bar = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(true);
  const setManage = useSetAtom(manageDialogAtom);
  const selected = useAtomValue(selectedConnectionIDAtom);
  const sidebar = useGlobalUiSetting("sidebarCollapsed", "false");
  const theme = useTheme();
  const [palette, setPalette] = useAtom(commandPaletteOpenAtom);
  const AppCommandDialog = commandDialog.use()?.AppCommandDialog;

  useEffect(() => {
    const el = bar.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setWide(el.clientWidth >= 400));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const create = () => setManage({ open: true, selection: { kind: "create" } });
  const manage = () => setManage({ open: true, selection: selected ? { kind: "connection", id: selected } : { kind: "create" } });
  const toggleSidebar = () => sidebar.setValue(sidebar.value === "true" ? "false" : "true");

  return (
    <header ref={bar} data-drag-region className="flex h-[46px] shrink-0 items-center gap-1.5 border-b border-border bg-panel px-2">
      <HotkeyBinding hotkey="Meta+b" description="Toggle Navigation" global enabledInInputs onPress={toggleSidebar} />
      <HotkeyBinding hotkey="Shift + C" description="Create Connection" global onPress={create} />
      <HotkeyBinding hotkey="M" description="Manage Connections" global onPress={manage} />
      <HotkeyBinding hotkey="Meta+Shift+P" description="Show Command Palette" global enabledInInputs onPress={() => setPalette(true)} />
      <Tooltip content={<ShortcutBadge label="Toggle Navigation" hotkey="Meta+b" />}>
        <Button size="icon" variant="ghost" aria-label="Toggle Navigation" onClick={toggleSidebar}>
          <IconSidebar />
        </Button>
      </Tooltip>
      <Tooltip content={<ShortcutBadge label="Create Connection" hotkey="Shift + C" />}>
        <Button size="icon" variant="ghost" aria-label="Create Connection" onClick={create}>
          <IconPlus />
        </Button>
      </Tooltip>
      <Tooltip content={<ShortcutBadge label="Manage Connections" hotkey="M" />}>
        <Button size="icon" variant="ghost" aria-label="Manage Connections" onClick={manage}>
          <IconSettings />
        </Button>
      </Tooltip>
      <ConnectionSwitcher wide={wide} />
      <div className="flex-1" />
      <Tooltip content={<ShortcutBadge label="Show Command Palette" hotkey="Meta+Shift+P" />}>
        <Button size="icon" variant="ghost" aria-label="Show Command Palette" onClick={() => setPalette(true)}>
          <IconCommand />
        </Button>
      </Tooltip>
      <Tooltip content="Toggle Theme">
        <Button size="icon" variant="ghost" aria-label="Toggle Theme" disabled={!theme.loaded} onClick={theme.toggle}>
          {theme.theme === "dark" ? <IconSun /> : <IconMoon />}
        </Button>
      </Tooltip>
      {AppCommandDialog && <AppCommandDialog open={palette} onOpenChange={setPalette} actions={{ create, manage, toggleSidebar, toggleTheme: theme.toggle }} />}
    </header>
  );
}

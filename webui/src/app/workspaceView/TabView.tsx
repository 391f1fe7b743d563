import { Suspense, useMemo } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";
import { PageErrorBoundary } from "@/components/ErrorBoundary";
import { IconX } from "@/components/icons";
import { Button, CenteredSpinner, Kbd } from "@/components/ui";
import { AreaScopeContext, HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import type { Tab, TabSlot } from "@/workspace/model";
import { closeOverlayPanel, updateOverlayPanel } from "@/workspace/operations";
import { useRouteRegistry } from "@/workspace/routeRegistry";
import { useWorkspaceEdit } from "@/workspace/store";
import { TabContext, type TabContextValue } from "@/workspace/TabContext";

function RoutePage({ route }: { route: string }) {
  const def = useRouteRegistry().get(route);
  if (!def) {
    console.error("no route configured for " + route);
    return null;
  }
  const Page = def.page;
  return (
    <PageErrorBoundary>
      <Suspense fallback={<CenteredSpinner debounce />}>
        <Page />
      </Suspense>
    </PageErrorBoundary>
  );
}

export function TabView({ tab, slot, connectionID }: { tab: Tab; slot: TabSlot; connectionID: string }) {
  const panel = tab.overlay_panel;
  const ctx = useMemo<TabContextValue>(
    () => ({
      tabId: tab.id,
      route: tab.route,
      routeInstanceId: tab.route_instance_id,
      connectionID,
      params: tab.params,
      slotId: slot.id,
      slotFocused: slot.focused,
      activeChildRoute: tab.active_child_route,
      scroll_position: tab.scroll_position,
      overlayPanel: panel && {
        route: panel.route,
        label: panel.label,
        size: panel.size,
        routeInstanceId: panel.route_instance_id,
        panelMode: panel.panel_mode,
        isMaximized: panel.is_maximized,
        params: panel.params,
        activeChildRoute: panel.active_child_route,
      },
      isOverlayPanelContext: false,
    }),
    [tab, slot.id, slot.focused, connectionID, panel],
  );
  const page = (
    <TabContext.Provider value={ctx}>
      <RoutePage route={tab.route} />
    </TabContext.Provider>
  );
  if (!panel) return page;

  const panelCtx: TabContextValue = {
    ...ctx,
    route: panel.route,
    routeInstanceId: panel.route_instance_id,
    params: panel.params,
    activeChildRoute: panel.active_child_route,
    isOverlayPanelContext: true,
  };
  return (
    <Group orientation={panel.panel_mode === "horizontal" ? "vertical" : "horizontal"} className="h-full">
      {!panel.is_maximized && (
        <>
          <Panel id="page" minSize="0">
            {page}
          </Panel>
          <Separator className="bg-border data-[separator]:min-h-px data-[separator]:min-w-px" />
        </>
      )}
      <Panel id="overlay" defaultSize={String(panel.is_maximized ? 100 : (panel.size ?? 50))} minSize="10" maxSize="100">
        <AreaScopeContext.Provider value={{ focused: slot.focused, inOverlayPanel: true }}>
          <TabContext.Provider value={panelCtx}>
            <OverlayToolbar tab={tab} />
            <RoutePage route={panel.route} />
          </TabContext.Provider>
        </AreaScopeContext.Provider>
      </Panel>
    </Group>
  );
}

function OverlayToolbar({ tab }: { tab: Tab }) {
  const edit = useWorkspaceEdit();
  const panel = tab.overlay_panel!;
  const close = () => edit(closeOverlayPanel(tab.id));
  return (
    <div className="flex items-center gap-2 border-b border-border bg-panel px-3 py-1.5 text-sm">
      <HotkeyBinding hotkey="Escape" description="Close Overlay Panel" onPress={close} enabledInInputs enabledForOverlayPanel />
      <span className="flex-1 truncate font-medium">{panel.label}</span>
      <Button
        size="sm"
        variant="ghost"
        title={`Switch to ${panel.panel_mode === "vertical" ? "horizontal" : "vertical"} mode`}
        onClick={() => edit(updateOverlayPanel(tab.id, { panel_mode: panel.panel_mode === "vertical" ? "horizontal" : "vertical" }))}
      >
        ⇆
      </Button>
      <Button size="sm" variant="ghost" onClick={() => edit(updateOverlayPanel(tab.id, { is_maximized: !panel.is_maximized }))}>
        {panel.is_maximized ? "Restore" : "Maximize"}
      </Button>
      <Button size="sm" variant="ghost" onClick={close}>
        <IconX width={12} height={12} /> Close <Kbd>Esc</Kbd>
      </Button>
    </div>
  );
}

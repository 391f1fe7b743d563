import { useAtomValue, useSetAtom } from "jotai";
import { CommandDialog, type Command } from "@/components/CommandDialog";
import { switcherOpenAtom } from "@/features/connections";
import { shortcutText } from "@/hotkeys/hotkeys";
import { exitApp, relaunchApp } from "@/shell/bridge";
import { resetWorkspace, splitActiveTab } from "@/workspace/operations";
import { useWorkspaceEdit, viewStateAtom } from "@/workspace/store";
import { findFocusedSlot } from "@/workspace/tree";
import { useCloseTabs } from "./workspaceView/useCloseTab";

// What the top bar does itself, offered in the palette too.
export interface TopBarActions {
  create: () => void;
  manage: () => void;
  toggleSidebar: () => void;
  toggleTheme: () => void;
}

// The command palette of the top bar with the application's commands. Its own
// chunk, with the workspace operations only its commands use: the first
// screen shows no palette.
export function AppCommandDialog({ open, onOpenChange, actions }: { open: boolean; onOpenChange: (open: boolean) => void; actions: TopBarActions }) {
  const setSwitcher = useSetAtom(switcherOpenAtom);
  const edit = useWorkspaceEdit();
  const closeTabs = useCloseTabs();
  const viewState = useAtomValue(viewStateAtom);
  const focusedSlot = viewState ? findFocusedSlot(viewState.tab_slots)?.id : undefined;

  const commands: Command[] = [
    { id: "create", group: "Connections", label: "Create Connection", shortcut: "Shift + C", run: actions.create },
    { id: "manage", group: "Connections", label: "Manage Connections", shortcut: "M", run: actions.manage },
    { id: "switch", group: "Connections", label: "Switch Connection", shortcut: shortcutText("Meta+o"), run: () => setSwitcher(true) },
    ...(viewState
      ? (["right", "left", "bottom", "top"] as const).map((loc) => ({
          id: `split-${loc}`,
          group: "Workspace",
          label: `Split ${loc}`,
          run: () => edit(splitActiveTab(focusedSlot, loc)),
        }))
      : []),
    ...(viewState && focusedSlot
      ? [{ id: "close-all", group: "Workspace", label: "Close All Tabs", run: () => closeTabs.closeAll(focusedSlot) }]
      : []),
    { id: "theme", group: "Appearance", label: "Toggle Theme", run: actions.toggleTheme },
    { id: "close-app", group: "Application", label: "Close Application", run: () => void exitApp(0).catch(() => undefined) },
    { id: "restart-app", group: "Application", label: "Restart Application", run: () => void relaunchApp().catch(() => undefined) },
    ...(viewState ? [{ id: "reset-tabs", group: "Connection", label: "Reset Tabs for Active Connection", run: () => edit(resetWorkspace()) }] : []),
    { id: "sidebar", group: "Appearance", label: "Toggle Navigation", shortcut: shortcutText("Meta+b"), run: actions.toggleSidebar },
  ];

  return <CommandDialog open={open} onOpenChange={onOpenChange} commands={commands} placeholder="Type a command..." />;
}

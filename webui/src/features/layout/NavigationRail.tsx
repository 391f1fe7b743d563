import { useAtomValue, useSetAtom } from "jotai";
import { IconBook, IconCompass, IconSettings } from "@/components/frameIcons";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { Button, Kbd, Tooltip, cn } from "@/components/ui";
import { MAKER_LINKS } from "@/config/links";
import { loadActivitiesButton } from "@/features/activities";
import { selectedConnectionIDAtom } from "@/features/connections";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { isMac } from "@/hotkeys/hotkeys";
import { settingsDialogOpenAtom } from "@/features/settings";
import { moduleOnDemand } from "@/lib/onDemand";
import { openLink } from "@/shell/bridge";

// Shown only with a connection; the first screen has none.
const activities = moduleOnDemand(loadActivitiesButton);

// The 38-pixel bar at the window's left edge.
export function NavigationRail({ explorerActive, sidebarExpanded, onChooseExplorer }: { explorerActive: boolean; sidebarExpanded: boolean; onChooseExplorer: () => void }) {
  const connectionID = useAtomValue(selectedConnectionIDAtom);
  const openSettings = useSetAtom(settingsDialogOpenAtom);
  const ActivitiesButton = activities.use()?.ActivitiesButton;
  return (
    <nav
      aria-label="Navigation"
      data-testid="navigation-rail"
      className={cn("flex h-full w-[38px] shrink-0 flex-col items-center bg-panel", sidebarExpanded && "border-r border-border")}
    >
      {/* "," separates the presses of a sequence in our notation: the key goes by its code. */}
      <HotkeyBinding hotkey="Meta+Comma" description="Open Application Settings" global onPress={() => openSettings(true)} />
      <div className="flex h-[46px] w-full items-center justify-center border-b border-border">
        <Tooltip
          content={
            <span className="flex items-center gap-2">
              Application Settings <Kbd>{isMac ? "⌘," : "Ctrl+,"}</Kbd>
            </span>
          }
        >
          <Button size="icon" variant="ghost" aria-label="Application Settings" onClick={() => openSettings(true)}>
            <IconSettings />
          </Button>
        </Tooltip>
      </div>
      {connectionID && (
        <div className="flex flex-col items-center gap-1 py-2">
          <HotkeyBinding hotkey="Meta+Shift+e" description="Open Cluster Explorer" global enabledInInputs onPress={onChooseExplorer} />
          <Tooltip content={<ShortcutBadge label="Cluster Explorer" hotkey="Meta+Shift+e" />}>
            <Button size="icon" variant="ghost" aria-label="Cluster Explorer" aria-pressed={explorerActive} className={cn(explorerActive && "bg-raised text-accent")} onClick={onChooseExplorer}>
              <IconCompass />
            </Button>
          </Tooltip>
          {ActivitiesButton && <ActivitiesButton connectionID={connectionID} />}
        </div>
      )}
      <div className="flex-1" />
      <div className="pb-2">
        <Tooltip content="Zorv Docs">
          <Button size="icon" variant="ghost" aria-label="Zorv Docs" onClick={() => void openLink(MAKER_LINKS.docs).catch(() => undefined)}>
            <IconBook />
          </Button>
        </Tooltip>
      </div>
    </nav>
  );
}

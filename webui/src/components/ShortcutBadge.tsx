import { useContext, type ReactNode } from "react";
import { AreaScopeContext } from "@/hotkeys/HotkeyBinding";
import { shortcutText } from "@/hotkeys/hotkeys";
import { Kbd } from "./ui";

// The label of an action followed by its keys. Inside an overlay panel the keys
// show only when the action works there.
export function ShortcutBadge({ label, hotkey, enabledForOverlayPanel }: { label: ReactNode; hotkey: string; enabledForOverlayPanel?: boolean }) {
  const area = useContext(AreaScopeContext);
  const hidden = area?.inOverlayPanel && !enabledForOverlayPanel;
  return (
    <span className="flex items-center gap-2">
      {label}
      {!hidden && <Kbd>{shortcutText(hotkey)}</Kbd>}
    </span>
  );
}

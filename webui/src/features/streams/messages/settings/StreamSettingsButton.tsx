import { useState } from "react";
import { IconSettings } from "@/components/icons";
import { Button, Kbd, Tooltip } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { shortcutText } from "@/hotkeys/hotkeys";
import { StreamSettingsDialog } from "./StreamSettingsDialog";

// "," separates the presses of a sequence in our notation, so the comma key goes by its code.
const HOTKEY = "Meta+Shift+Comma";

export function StreamSettingsButton({ id, stream }: { id: string; stream: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <HotkeyBinding hotkey={HOTKEY} description="Stream Settings" onPress={() => setOpen(true)} />
      <Tooltip
        content={
          <span className="flex items-center gap-2">
            Stream Settings <Kbd>{`${shortcutText("Meta+Shift")}+,`}</Kbd>
          </span>
        }
      >
        <Button size="icon" variant="ghost" aria-label="Stream Settings" onClick={() => setOpen(true)}>
          <IconSettings />
        </Button>
      </Tooltip>
      {open && <StreamSettingsDialog id={id} stream={stream} onClose={() => setOpen(false)} />}
    </>
  );
}

import { IconSearch } from "@/components/icons";
import { Button, Tooltip } from "@/components/ui";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { useOpenMessage } from "./useOpenMessage";

// Opens an empty message tab of the stream, where messages are asked for by sequence or subject.
export function OpenMessageButton({ stream }: { stream: string }) {
  const openMessage = useOpenMessage(stream);
  return (
    <>
      <HotkeyBinding hotkey="o" description="Open message by sequence/subject" onPress={() => openMessage()} />
      <Tooltip content={<ShortcutBadge label="Open message by sequence/subject" hotkey="o" />}>
        <Button size="icon" variant="ghost" aria-label="Open message by sequence/subject" onClick={() => openMessage()}>
          <IconSearch />
        </Button>
      </Tooltip>
    </>
  );
}

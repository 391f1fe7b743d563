import { useAtomValue, useSetAtom } from "jotai";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { contentPaletteOpenAtom, createPaletteOpenAtom } from "./state";

// The palettes' shortcuts are bound with the first screen. The palettes
// themselves arrive after it: a key pressed before then opens its palette as
// soon as the palette is there.
export function PaletteHotkeys() {
  const toggleContent = useSetAtom(contentPaletteOpenAtom);
  const toggleCreate = useSetAtom(createPaletteOpenAtom);
  const js = useAtomValue(jetStreamEnabledAtom) === true;
  return (
    <>
      <HotkeyBinding hotkey="Meta+p" description="Open Content Palette" global enabledInInputs onPress={() => toggleContent((o) => !o)} />
      {js && <HotkeyBinding hotkey="Meta+Shift+c" description="Open Create Palette" global enabledInInputs onPress={() => toggleCreate((o) => !o)} />}
    </>
  );
}

import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import type { SplitLocation, TabSlot } from "@/workspace/model";
import { cycleTab, moveFocus, splitActiveTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useCloseTab, useCloseTabs } from "./useCloseTab";

const SPLITS: [SplitLocation, string, string, string][] = [
  ["right", "Split Right", "ArrowRight", "l"],
  ["left", "Split Left", "ArrowLeft", "h"],
  ["bottom", "Split Bottom", "ArrowDown", "j"],
  ["top", "Split Top", "ArrowUp", "k"],
];

const FOCUS: [SplitLocation, string, string, string][] = [
  ["right", "Focus Right Slot", "l", "ArrowRight"],
  ["left", "Focus Left Slot", "h", "ArrowLeft"],
  ["bottom", "Focus Bottom Slot", "j", "ArrowDown"],
  ["top", "Focus Top Slot", "k", "ArrowUp"],
];

// The keyboard shortcuts of a leaf area; they are active while the area is focused.
export function AreaHotkeys({ slot }: { slot: TabSlot }) {
  const edit = useWorkspaceEdit();
  const close = useCloseTab();
  const several = useCloseTabs();
  if (!slot.focused) return null;
  const active = slot.tabs?.find((t) => t.active);
  const many = (slot.tabs?.length ?? 0) > 1;
  const b = { enabledInInputs: true } as const;
  return (
    <>
      <HotkeyBinding {...b} hotkey="Meta+w" description="Close Active Tab" onPress={() => active && close(slot.id, active)} />
      <HotkeyBinding {...b} hotkey="Meta+Shift+t" description="Close Other Tabs" onPress={() => active && several.closeOthers(slot.id, active.id)} />
      {SPLITS.flatMap(([loc, desc, arrow, letter]) =>
        [arrow, letter].map((k) => (
          <HotkeyBinding {...b} key={`split-${k}`} hotkey={`Meta+k, ${k}`} description={desc} onPress={() => edit(splitActiveTab(slot.id, loc))} />
        )),
      )}
      <HotkeyBinding {...b} hotkey="Meta+k, w" description="Close All Tabs" onPress={() => several.closeAll(slot.id)} />
      {FOCUS.flatMap(([loc, desc, letter, arrow]) =>
        [letter, arrow].map((k) => (
          <HotkeyBinding {...b} key={`focus-${k}`} hotkey={`Control+Shift+${k}`} description={desc} onPress={() => edit(moveFocus(loc))} />
        )),
      )}
      {many &&
        ["ArrowRight", "l"].map((k) => (
          <HotkeyBinding {...b} key={`next-${k}`} hotkey={`Meta+Alt+${k}`} description="Open Right Tab" onPress={() => edit(cycleTab(1))} />
        ))}
      {many &&
        ["ArrowLeft", "h"].map((k) => (
          <HotkeyBinding {...b} key={`prev-${k}`} hotkey={`Meta+Alt+${k}`} description="Open Left Tab" onPress={() => edit(cycleTab(-1))} />
        ))}
    </>
  );
}

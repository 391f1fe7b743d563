import { createContext, useContext, useEffectEvent, useLayoutEffect } from "react";
import { isTextInput, keyHandler, shouldFire, type BindingScope } from "./hotkeys";

export interface AreaScope {
  focused: boolean;
  inOverlayPanel: boolean;
}

// Which workspace area (and whether its overlay panel) a binding lives in.
export const AreaScopeContext = createContext<AreaScope | undefined>(undefined);

export interface HotkeyBindingProps extends BindingScope {
  hotkey: string;
  description: string;
  onPress: (e: KeyboardEvent) => void;
}

export function useHotkey({ hotkey, onPress, global, enabledInInputs, enabledForOverlayPanel }: HotkeyBindingProps) {
  const area = useContext(AreaScopeContext);
  const press = useEffectEvent((e: KeyboardEvent) => onPress(e));
  const areaFocused = area?.focused ?? false;
  const inOverlayPanel = area?.inOverlayPanel ?? false;

  // Bound before the browser paints, so a key pressed as soon as the screen
  // shows is never missed.
  useLayoutEffect(() => {
    if (!hotkey || (!global && !areaFocused)) return;
    const handler = keyHandler(hotkey, (e) => {
      const ok = shouldFire(
        { global, enabledInInputs, enabledForOverlayPanel },
        { areaFocused, inInput: isTextInput(e.target), inOverlayPanel },
      );
      if (!ok) return;
      e.stopPropagation();
      e.preventDefault();
      press(e);
    });
    // A binding of the focused area listens on the document, which a key
    // reaches before the window where the global bindings listen: the page's
    // own shortcut wins over a window-wide one with the same keys, and
    // stopping the event keeps the window's from firing too.
    const target: Document | Window = global ? window : document;
    target.addEventListener("keydown", handler);
    return () => target.removeEventListener("keydown", handler);
  }, [hotkey, global, enabledInInputs, enabledForOverlayPanel, areaFocused, inOverlayPanel]);
}

export function HotkeyBinding(props: HotkeyBindingProps) {
  useHotkey(props);
  return null;
}

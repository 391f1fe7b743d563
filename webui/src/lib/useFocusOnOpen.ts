import { type RefObject, useEffect } from "react";

// Focuses the element shortly after its page opens (once the tab has been laid
// out), unless the user clicked or typed first: on a slow machine a menu they
// opened in that time would otherwise lose the focus and close.
export function useFocusOnOpen(ref: RefObject<HTMLElement | null>, delayMs = 100) {
  useEffect(() => {
    const timer = setTimeout(() => ref.current?.focus(), delayMs);
    const cancel = () => clearTimeout(timer);
    window.addEventListener("pointerdown", cancel, true);
    window.addEventListener("keydown", cancel, true);
    return () => {
      cancel();
      window.removeEventListener("pointerdown", cancel, true);
      window.removeEventListener("keydown", cancel, true);
    };
  }, [ref, delayMs]);
}

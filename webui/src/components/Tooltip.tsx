import {
  Children,
  cloneElement,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type MouseEvent,
  type PointerEvent,
  type ReactElement,
  type ReactNode,
  type Ref,
} from "react";
import { createPortal } from "react-dom";
import { debounce } from "@/lib/debounce";

// A tooltip small enough for the first screen: it shows after a short rest of
// the pointer (at once on keyboard focus, and at once while another one has
// just closed), above its trigger or below when there is no room, and closes
// when the pointer leaves, on a click, on blur and on Escape. While shown, the
// trigger is described by it (aria-describedby).

const OPEN_DELAY_MS = 300;
// After a tooltip closes, moving to the next trigger within this time shows its tooltip at once.
const SKIP_DELAY_MS = 300;
// Time to move the pointer from the trigger onto the tooltip without it closing.
const LEAVE_GRACE_MS = 100;
const SIDE_OFFSET_PX = 6;
const EDGE_PADDING_PX = 4;

let openCount = 0;
let lastClosedAt = -Infinity;
const showsAtOnce = () => openCount > 0 || performance.now() - lastClosedAt < SKIP_DELAY_MS;
// One tooltip shows at a time: the one that opens closes the one before.
let closeShown: (() => void) | undefined;

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type TriggerProps = Record<string, any> & { ref?: Ref<HTMLElement> };

function setRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

// The timers and pointer state of one tooltip.
class TooltipControl {
  anchor: HTMLElement | null = null;
  // Opens after the pointer has rested, closes a moment after it left.
  private readonly openLater = debounce(
    (open: boolean) => this.setOpen(open),
    (open) => (open ? OPEN_DELAY_MS : LEAVE_GRACE_MS),
  );
  private movedIn = false;
  private pointerDown = false;

  constructor(private readonly setOpen: (open: boolean) => void) {}

  show = () => {
    this.openLater.cancel();
    this.setOpen(true);
  };

  hide = () => {
    this.openLater.cancel();
    this.setOpen(false);
  };

  keepOpen = () => this.openLater.cancel();

  setAnchor(el: HTMLElement | null) {
    this.anchor = el;
  }

  pointerMove(pointerType: string) {
    if (pointerType === "touch" || this.movedIn) return;
    this.movedIn = true;
    if (showsAtOnce()) this.show();
    else this.openLater(true);
  }

  pointerLeave() {
    this.movedIn = false;
    this.openLater(false);
  }

  press() {
    this.pointerDown = true;
    document.addEventListener("pointerup", () => (this.pointerDown = false), { once: true });
  }

  focus() {
    if (!this.pointerDown) this.show();
  }
}

// `suppressed` keeps the tooltip closed, for example while the menu its trigger
// opened covers the same place.
export function Tooltip({ content, children, suppressed }: { content: ReactNode; children: ReactNode; suppressed?: boolean }) {
  const child = Children.only(children) as ReactElement<TriggerProps>;
  const props = child.props;
  const id = useId();
  const [open, setOpen] = useState(false);
  const [control] = useState(() => new TooltipControl(setOpen));
  const shown = open && !suppressed;

  useEffect(() => {
    if (!open) return;
    openCount++;
    closeShown?.();
    closeShown = control.hide;
    return () => {
      openCount--;
      lastClosedAt = performance.now();
      if (closeShown === control.hide) closeShown = undefined;
    };
  }, [open, control]);
  useEffect(() => control.keepOpen, [control]);
  useEffect(() => {
    if (!shown) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") control.hide();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [shown, control]);

  const childRef = props.ref;
  const triggerRef = (el: HTMLElement | null) => {
    control.setAnchor(el);
    setRef(childRef, el);
  };
  // The trigger's own handlers run first, then the tooltip's.
  const merged: TriggerProps = {
    ref: triggerRef,
    "aria-describedby": shown ? id : props["aria-describedby"],
    onPointerMove: (e: PointerEvent<HTMLElement>) => {
      props.onPointerMove?.(e);
      control.pointerMove(e.pointerType);
    },
    onPointerLeave: (e: PointerEvent<HTMLElement>) => {
      props.onPointerLeave?.(e);
      control.pointerLeave();
    },
    onPointerDown: (e: PointerEvent<HTMLElement>) => {
      props.onPointerDown?.(e);
      control.press();
    },
    onFocus: (e: FocusEvent<HTMLElement>) => {
      props.onFocus?.(e);
      control.focus();
    },
    onBlur: (e: FocusEvent<HTMLElement>) => {
      props.onBlur?.(e);
      control.hide();
    },
    onClick: (e: MouseEvent<HTMLElement>) => {
      props.onClick?.(e);
      control.hide();
    },
  };
  return (
    <>
      {cloneElement(child, merged)}
      {shown && (
        <TooltipContent id={id} control={control}>
          {content}
        </TooltipContent>
      )}
    </>
  );
}

function TooltipContent({ id, control, children }: { id: string; control: TooltipControl; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: "fixed", left: 0, top: 0, visibility: "hidden" });
  useLayoutEffect(() => {
    const anchor = control.anchor?.getBoundingClientRect();
    const own = box.current?.getBoundingClientRect();
    if (!anchor || !own) return;
    const above = anchor.top - SIDE_OFFSET_PX - own.height;
    const top = above >= EDGE_PADDING_PX ? above : anchor.bottom + SIDE_OFFSET_PX;
    const centered = anchor.left + anchor.width / 2 - own.width / 2;
    const left = Math.max(EDGE_PADDING_PX, Math.min(centered, window.innerWidth - own.width - EDGE_PADDING_PX));
    setStyle({ position: "fixed", left, top });
  }, [control, children]);
  return createPortal(
    <div
      ref={box}
      id={id}
      role="tooltip"
      style={style}
      onPointerEnter={control.keepOpen}
      onPointerLeave={control.hide}
      className="z-50 max-w-xs rounded-md border border-border bg-panel px-2.5 py-1.5 text-xs text-fg shadow-lg"
    >
      {children}
    </div>,
    document.body,
  );
}

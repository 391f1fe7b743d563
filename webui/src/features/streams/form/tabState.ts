// Where the focus goes when the stream form shows, kept in the params of the
// tab's child route so that it survives tab switches, splits and a restart.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { useTabParams } from "@/workspace/useTabParams";
import type { StreamFormMode } from "./formModel";

const FIRST_FOCUS_MS = 100;
const RETURN_FOCUS_MS = 10;
const RETURN_FOCUS_RETRY_MS = 50;

function firstField(form: HTMLFormElement, mode: StreamFormMode): HTMLElement | null {
  const enabled = (el: Element | null) => (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && !el.disabled ? el : null;
  if (mode === "create" || mode === "duplicate") return enabled(form.querySelector("#field-name"));
  return enabled(form.querySelector("#field-subjects")) ?? form.querySelector<HTMLElement>("input:not([disabled]), textarea:not([disabled])");
}

// Focuses the field focused last time (or the first one to fill) and records
// each focus change as `focusedField`.
export function useFormFocus(formRef: RefObject<HTMLFormElement | null>, mode: StreamFormMode) {
  const { params, setParams } = useTabParams();
  const saved = useRef(typeof params.focusedField === "string" ? params.focusedField : undefined);
  useEffect(() => {
    const form = formRef.current;
    if (!form) return;
    const userFocused = () => form.contains(document.activeElement) && document.activeElement !== form;
    const timers: ReturnType<typeof setTimeout>[] = [];
    if (!saved.current) {
      timers.push(setTimeout(() => !userFocused() && firstField(form, mode)?.focus(), FIRST_FOCUS_MS));
    } else {
      const id = saved.current;
      const tryFocus = () => {
        if (userFocused()) return true;
        const el = document.getElementById(id);
        el?.focus();
        return !!el;
      };
      timers.push(setTimeout(() => !tryFocus() && timers.push(setTimeout(tryFocus, RETURN_FOCUS_RETRY_MS)), RETURN_FOCUS_MS));
    }
    return () => timers.forEach(clearTimeout);
  }, [formRef, mode]);
  return useCallback(
    (e: React.FocusEvent<HTMLFormElement>) => {
      const id = (e.target as HTMLElement).id;
      if (id && id !== saved.current) {
        saved.current = id;
        setParams((old) => ({ ...old, focusedField: id }));
      }
    },
    [setParams],
  );
}

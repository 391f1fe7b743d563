import { useRef } from "react";
import { useController, useFormContext } from "react-hook-form";
import { EMPTY_TIME, eraseTimeDigit, timeOfDayOf, TIME_SEGMENTS, typeTimeDigit } from "@/lib/notation/dateTime";
import { IconX } from "../icons";
import { Button, cn } from "../ui";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

const PASS_KEYS = new Set(["Delete", "Home", "End", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);

// A segmented "HH:MM:SS.mmm" input: digits overwrite in place and only while the
// result stays in range; Tab moves between the four segments.
export function TimeField(props: FieldProps) {
  const { control } = useFormContext();
  const {
    field: { value, onChange, onBlur },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const input = useRef<HTMLInputElement>(null);
  const text = timeOfDayOf(value as string | undefined);

  const place = (caret: number, selectSegment = false) =>
    requestAnimationFrame(() => {
      const el = input.current;
      if (!el) return;
      if (selectSegment) {
        const start = [...TIME_SEGMENTS].reverse().find((s) => s <= caret) ?? 0;
        el.setSelectionRange(start, start === 9 ? 12 : start + 2);
      } else el.setSelectionRange(caret, caret);
    });

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const caret = e.currentTarget.selectionStart ?? 0;
    if (/^\d$/.test(e.key)) {
      e.preventDefault();
      const next = typeTimeDigit(text, caret, e.key);
      if (!next) return;
      onChange(next.text);
      place(next.caret);
      return;
    }
    if (e.key === "Backspace") {
      e.preventDefault();
      const next = eraseTimeDigit(text, caret);
      onChange(next.text);
      place(next.caret);
      return;
    }
    if (e.key === "Tab") {
      const segment = TIME_SEGMENTS.filter((s) => s <= caret).length - 1;
      const target = segment + (e.shiftKey ? -1 : 1);
      if (target < 0 || target >= TIME_SEGMENTS.length) return;
      e.preventDefault();
      if (!text) onChange(EMPTY_TIME);
      place(TIME_SEGMENTS[target], true);
      return;
    }
    if (!PASS_KEYS.has(e.key) && !e.ctrlKey && !e.metaKey) e.preventDefault();
  };

  return (
    <FieldShell {...props} error={error}>
      <div className="flex items-center gap-1">
        <input
          ref={input}
          id={fieldId(props.name)}
          value={text}
          placeholder="HH:MM:SS.mmm"
          disabled={props.disabled}
          aria-invalid={error ? true : undefined}
          className={cn(inputClass(props.inputSize), "w-36 font-mono tabular-nums")}
          onChange={() => undefined}
          onKeyDown={onKeyDown}
          onClick={(e) => place(e.currentTarget.selectionStart ?? 0, true)}
          onBlur={onBlur}
        />
        <Button size="icon" variant="ghost" aria-label="Clear time" onClick={() => onChange("")} disabled={props.disabled}>
          <IconX />
        </Button>
      </div>
    </FieldShell>
  );
}

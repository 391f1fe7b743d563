import { useState } from "react";
import { useController, useFormContext } from "react-hook-form";
import { IconMinus, IconPlus } from "../icons";
import { Button, cn } from "../ui";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

// The committed value of a typed text: "" and "-" unset it, a whole number is
// clamped to the bounds, anything unreadable unsets it.
export function commitInteger(text: string, min?: number, max?: number): number | undefined {
  const t = text.trim();
  if (t === "" || t === "-") return undefined;
  const n = Number.parseInt(t, 10);
  if (Number.isNaN(n)) return undefined;
  return clamp(n, min, max);
}

const clamp = (n: number, min?: number, max?: number) => Math.min(max ?? Infinity, Math.max(min ?? -Infinity, n));

export function IntegerField(props: FieldProps & { min?: number; max?: number; stepButtons?: boolean; selectOnFocus?: boolean }) {
  const { control } = useFormContext();
  const {
    field: { value: fieldValue, onChange, onBlur, ref },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const value = fieldValue as number | undefined | null;
  const [text, setText] = useState<string | undefined>(undefined);
  const shown = text ?? (value == null ? "" : String(value));
  const step = (d: number) => onChange(clamp((value ?? 0) + d, props.min, props.max));
  return (
    <FieldShell {...props} error={error}>
      <div className="flex items-center gap-1">
        {props.stepButtons && (
          <Button size="icon" variant="ghost" aria-label="Decrease value" disabled={props.disabled || (props.min !== undefined && (value ?? 0) <= props.min)} onClick={() => step(-1)}>
            <IconMinus />
          </Button>
        )}
        <input
          id={fieldId(props.name)}
          ref={ref}
          inputMode="numeric"
          placeholder={props.placeholder}
          disabled={props.disabled}
          aria-invalid={error ? true : undefined}
          className={cn(inputClass(props.inputSize), "tabular-nums")}
          value={shown}
          onChange={(e) => setText(e.target.value)}
          onFocus={(e) => props.selectOnFocus && e.currentTarget.select()}
          onBlur={() => {
            if (text !== undefined) onChange(commitInteger(text, props.min, props.max));
            setText(undefined);
            onBlur();
          }}
        />
        {props.stepButtons && (
          <Button size="icon" variant="ghost" aria-label="Increase value" disabled={props.disabled || (props.max !== undefined && (value ?? 0) >= props.max)} onClick={() => step(1)}>
            <IconPlus />
          </Button>
        )}
      </div>
    </FieldShell>
  );
}

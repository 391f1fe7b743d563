// Inputs of the stream form that keep unreadable text visible (and invalid)
// instead of replacing it, and the form's switch and limit rows.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useController, useFormContext } from "react-hook-form";
import { ComboboxField, FieldShell, fieldId, HelpCard, inputClass, Switch, TextField, useFieldError, type FieldProps } from "@/components/form";
import { IconMinus, IconPlus } from "@/components/icons";
import { Button, cn } from "@/components/ui";
import type { WholeNumber } from "@/lib/wholeNumber";
import { localDateAndTime, startTimeErrors, startTimeOf } from "./startTime";
import { readWholeNumber, wholeNumberError, type WholeRange } from "./validation";
import { useStreams } from "../api";

const shownNumber = (n: unknown) => ((typeof n === "number" && Number.isFinite(n)) || typeof n === "bigint" ? String(n) : "");

// A whole number: the typed text stays as typed; the value is unset when empty,
// NaN when the text cannot be read, and exact however many digits it has.
export function WholeNumberField(props: FieldProps & { stepButtons?: { min: number; max: number }; selectOnFocus?: boolean; range?: WholeRange }) {
  const { control } = useFormContext();
  const {
    field: { value: fieldValue, onChange, onBlur, ref },
  } = useController({ name: props.name, control });
  const formError = useFieldError(props.name);
  const value = fieldValue as WholeNumber | undefined;
  const [typed, setTyped] = useState({ text: shownNumber(value), value });
  let text = typed.text;
  if (!Object.is(typed.value, value)) {
    // A value set from outside (a switch, the step buttons) replaces the text.
    text = shownNumber(value);
    setTyped({ text, value });
  }
  // A refused entry says why at once, not only on submit.
  const typedError = wholeNumberError(typed.value, props.range);
  const error = typedError ? { type: "validate", message: typedError } : formError;
  // Steps are for small numbers (replicas): a bigint is far beyond their bounds.
  const shownValue = Number(value ?? 0);
  const step = (d: number) => onChange(Math.min(props.stepButtons!.max, Math.max(props.stepButtons!.min, (Number.isNaN(shownValue) ? 0 : shownValue) + d)));
  return (
    <FieldShell {...props} error={error}>
      <div className="flex items-center gap-1">
        {props.stepButtons && (
          <Button size="icon" variant="ghost" aria-label="Decrease value" disabled={props.disabled || shownValue <= props.stepButtons.min} onClick={() => step(-1)}>
            <IconMinus />
          </Button>
        )}
        <div className={cn("min-w-0", props.stepButtons ? "w-20" : "flex-1")}>
          <input
            id={fieldId(props.name)}
            ref={ref}
            inputMode="numeric"
            placeholder={props.placeholder}
            disabled={props.disabled}
            aria-invalid={error ? true : undefined}
            className={cn(inputClass(props.inputSize), "tabular-nums", props.stepButtons && "text-center")}
            value={text}
            onChange={(e) => {
              const next = readWholeNumber(e.target.value);
              setTyped({ text: e.target.value, value: next });
              onChange(next);
            }}
            onFocus={(e) => props.selectOnFocus && e.currentTarget.select()}
            onBlur={onBlur}
          />
        </div>
        {props.stepButtons && (
          <Button size="icon" variant="ghost" aria-label="Increase value" disabled={props.disabled || shownValue >= props.stepButtons.max} onClick={() => step(1)}>
            <IconPlus />
          </Button>
        )}
      </div>
    </FieldShell>
  );
}

// A switch whose change may touch other fields.
export function SwitchRow(props: FieldProps & { onToggle?: (on: boolean) => void; note?: ReactNode }) {
  const { control } = useFormContext();
  const { field } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const noteId = `${fieldId(props.name)}-note`;
  return (
    <FieldShell {...props} error={error}>
      <div className="flex min-h-8 items-center">
        <Switch
          id={fieldId(props.name)}
          checked={!!field.value}
          disabled={props.disabled}
          aria-describedby={props.note ? noteId : undefined}
          onChange={(on) => {
            field.onChange(on);
            props.onToggle?.(on);
          }}
        />
      </div>
      {props.note && (
        <p id={noteId} className="text-xs text-muted">
          {props.note}
        </p>
      )}
    </FieldShell>
  );
}

// A switch that shows a state derived from other values.
export function ToggleRow(props: FieldProps & { checked: boolean; onToggle: (on: boolean) => void }) {
  return (
    <FieldShell {...props}>
      <div className="flex min-h-8 items-center">
        <Switch id={fieldId(props.name)} checked={props.checked} disabled={props.disabled} onChange={props.onToggle} />
      </div>
    </FieldShell>
  );
}

// A limit: its switch beside the label and an input that keeps its place but
// is invisible while the switch is off.
export function LimitRow({ label, help, switchName, disabled, switchDisabled, onToggle, children }: {
  label: string;
  help?: ReactNode;
  switchName: string;
  disabled?: boolean;
  switchDisabled?: boolean;
  onToggle: (on: boolean) => void;
  children: ReactNode;
}) {
  const { control } = useFormContext();
  const { field } = useController({ name: switchName, control });
  const on = !!field.value;
  return (
    <div
      className="grid grid-cols-[minmax(8rem,14rem)_auto_1fr] items-start gap-x-3 @max-[30rem]/fields:grid-cols-[1fr_auto] @max-[30rem]/fields:gap-y-1.5"
      data-testid={`limit-${switchName}`}
    >
      <div className="flex min-h-8 items-center gap-1.5 text-sm font-medium">
        <label htmlFor={fieldId(switchName)}>{label}</label>
        {help && <HelpCard>{help}</HelpCard>}
      </div>
      <div className="flex min-h-8 items-center">
        <Switch
          id={fieldId(switchName)}
          label={label}
          checked={on}
          disabled={disabled || switchDisabled}
          onChange={(next) => {
            field.onChange(next);
            onToggle(next);
          }}
        />
      </div>
      <div className={cn("min-w-0 @max-[30rem]/fields:col-span-2", !on && "invisible")}>{children}</div>
    </div>
  );
}

// The names of the connection's streams, or a plain text field when there are none.
export function StreamPicker(props: FieldProps & { connectionID: string }) {
  const streams = useStreams(props.connectionID, { limit: 15000 }, { refetchInterval: false, refetchOnWindowFocus: false });
  const names = (streams.data?.items ?? []).map((s) => s.config.name).sort((a, b) => a.localeCompare(b));
  if (streams.isError || names.length === 0) return <TextField {...props} />;
  return <ComboboxField {...props} options={names.map((n) => ({ label: n, value: n }))} />;
}

// A date and a time of day that together edit one start time.
export function StartTimeFields({ name, label, help, disabled }: { name: string; label: string; help: ReactNode; disabled?: boolean }) {
  const { control } = useFormContext();
  const { field } = useController({ name, control });
  const value = (field.value as string | undefined) ?? "";
  const [parts, setParts] = useState(() => localDateAndTime(value));
  const [errors, setErrors] = useState<{ date?: string; time?: string }>({});
  const written = useRef(value);
  useEffect(() => {
    if (value !== written.current) {
      written.current = value;
      setParts(localDateAndTime(value));
    }
  }, [value]);
  const change = (next: { date: string; time: string }) => {
    setParts(next);
    const combined = next.date === "" && next.time === "" ? "" : startTimeOf(next.date, next.time);
    if (combined !== undefined) {
      written.current = combined;
      field.onChange(combined);
    }
  };
  const id = fieldId(name);
  return (
    <FieldShell name={name} label={label} help={help}>
      <div className="flex flex-wrap items-start gap-2">
        <div className="flex flex-col gap-1">
          <input
            id={id}
            aria-label={`${label} date`}
            placeholder="YYYY-MM-DD"
            disabled={disabled}
            value={parts.date}
            aria-invalid={errors.date ? true : undefined}
            className={cn(inputClass("sm"), "w-36 font-mono")}
            onChange={(e) => change({ ...parts, date: e.target.value })}
            onBlur={() => setErrors(startTimeErrors(parts.date, parts.time))}
          />
          {errors.date && <p className="text-xs text-danger" role="alert">{errors.date}</p>}
        </div>
        <div className="flex flex-col gap-1">
          <input
            id={`${id}-time`}
            aria-label={`${label} time`}
            placeholder="HH:MM:SS.mmm"
            disabled={disabled}
            value={parts.time}
            aria-invalid={errors.time ? true : undefined}
            className={cn(inputClass("sm"), "w-36 font-mono")}
            onChange={(e) => change({ ...parts, time: e.target.value })}
            onBlur={() => setErrors(startTimeErrors(parts.date, parts.time))}
          />
          {errors.time && <p className="text-xs text-danger" role="alert">{errors.time}</p>}
        </div>
      </div>
    </FieldShell>
  );
}

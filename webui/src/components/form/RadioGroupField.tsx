import type { ReactNode } from "react";
import { useController, useFormContext } from "react-hook-form";
import { FieldErrorMessage, HelpCard, useFieldError, type FieldProps } from "./FieldShell";

export interface RadioOption {
  value: string;
  label: ReactNode;
  help?: ReactNode;
}

export function RadioGroup({ name, options, value, onChange, disabled }: { name: string; options: RadioOption[]; value: string; onChange: (v: string) => void; disabled?: boolean }) {
  return (
    <div role="radiogroup" className="flex flex-wrap gap-x-5 gap-y-2">
      {options.map((o) => (
        <label key={o.value} className="flex items-center gap-1.5 text-sm">
          <input type="radio" name={name} value={o.value} checked={value === o.value} disabled={disabled} onChange={() => onChange(o.value)} className="accent-[var(--color-accent)]" />
          {o.label}
          {o.help && <HelpCard>{o.help}</HelpCard>}
        </label>
      ))}
    </div>
  );
}

export function RadioGroupField(props: FieldProps & { options: RadioOption[] }) {
  const { control } = useFormContext();
  const {
    field: { value: fieldValue, onChange },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  return (
    <fieldset className="flex flex-col gap-1.5" data-testid={props.testId}>
      {props.label && (
        <legend className="mb-1.5 flex items-center gap-1.5 text-sm font-medium">
          {props.label}
          {props.help && <HelpCard>{props.help}</HelpCard>}
        </legend>
      )}
      <RadioGroup name={props.name} options={props.options} value={String(fieldValue ?? "")} onChange={onChange} disabled={props.disabled} />
      <FieldErrorMessage error={error} />
    </fieldset>
  );
}

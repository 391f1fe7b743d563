import { useId } from "react";
import { useController, useFormContext } from "react-hook-form";
import { cn } from "../ui";
import { FieldShell, fieldId, useFieldError, type FieldProps } from "./FieldShell";

export function Switch({ checked, onChange, id, disabled, label, "aria-describedby": describedBy }: {
  checked: boolean;
  onChange: (v: boolean) => void;
  id?: string;
  disabled?: boolean;
  label?: string;
  "aria-describedby"?: string;
}) {
  return (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      aria-describedby={describedBy}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={cn("relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors disabled:opacity-50", checked ? "bg-accent" : "bg-border")}
    >
      <span className={cn("inline-block h-4 w-4 rounded-full bg-white shadow transition-transform", checked ? "translate-x-4" : "translate-x-0.5")} />
    </button>
  );
}

export function SwitchField(props: FieldProps) {
  const { control } = useFormContext();
  const {
    field: { value: fieldValue, onChange },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  return (
    <FieldShell {...props} error={error}>
      <div className="flex min-h-8 items-center">
        <Switch id={fieldId(props.name)} checked={!!fieldValue} onChange={onChange} disabled={props.disabled} />
      </div>
    </FieldShell>
  );
}

// The switch of a create form's footer that keeps the form open for the next one.
export function CreateAnotherSwitch({ checked, onChange }: { checked: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <div className="mr-auto flex items-center gap-2 text-sm">
      <Switch id={id} checked={checked} onChange={onChange} />
      <label htmlFor={id}>Create another</label>
    </div>
  );
}

import { useFormContext } from "react-hook-form";
import { focusFromKeyboard } from "@/lib/focusSource";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

export const DURATION_PLACEHOLDER = "3m10s18ms";

export function TextField(props: FieldProps & { duration?: boolean; autoComplete?: boolean; type?: string }) {
  const { register } = useFormContext();
  const error = useFieldError(props.name);
  const placeholder = props.placeholder ?? (props.duration ? DURATION_PLACEHOLDER : undefined);
  return (
    <FieldShell {...props} error={error}>
      <input
        id={fieldId(props.name)}
        type={props.type ?? "text"}
        placeholder={placeholder}
        disabled={props.disabled}
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        autoComplete={props.autoComplete ? "on" : "off"}
        aria-invalid={error ? true : undefined}
        className={inputClass(props.inputSize)}
        {...register(props.name)}
        onFocus={(e) => {
          // Tabbing in selects the text, to be typed over; a click puts the caret at the end.
          if (focusFromKeyboard()) return e.currentTarget.select();
          const len = e.currentTarget.value.length;
          if (len > 0) e.currentTarget.setSelectionRange(len, len);
        }}
      />
    </FieldShell>
  );
}

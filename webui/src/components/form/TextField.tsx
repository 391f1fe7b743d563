import { useFormContext, useWatch } from "react-hook-form";
import { focusSource } from "@/lib/focusSource";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

export const DURATION_PLACEHOLDER = "3m10s18ms";

// A rule whose refusal shows while typing, not only on submit.
export type TypingCheck = (value: string) => string | undefined;

export function TextField(props: FieldProps & { duration?: boolean; autoComplete?: boolean; type?: string; autoFocus?: boolean; checkWhileTyping?: TypingCheck }) {
  const { register, control } = useFormContext();
  const formError = useFieldError(props.name);
  const value = useWatch({ control, name: props.name, disabled: !props.checkWhileTyping }) as unknown;
  const typedError = props.checkWhileTyping?.(typeof value === "string" ? value : "");
  const error = typedError ? { type: "validate", message: typedError } : formError;
  const placeholder = props.placeholder ?? (props.duration ? DURATION_PLACEHOLDER : undefined);
  return (
    <FieldShell {...props} error={error}>
      <input
        id={fieldId(props.name)}
        type={props.type ?? "text"}
        placeholder={placeholder}
        disabled={props.disabled}
        autoFocus={props.autoFocus}
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        autoComplete={props.autoComplete ? "on" : "off"}
        aria-invalid={error ? true : undefined}
        className={inputClass(props.inputSize)}
        {...register(props.name)}
        onFocus={(e) => {
          // A date or time input has no text selection, and a focus by code
          // keeps the selection the code made.
          const source = focusSource();
          if (e.currentTarget.selectionStart === null || source === "code") return;
          // Tabbing in selects the text, to be typed over; a click puts the caret at the end.
          if (source === "keyboard") return e.currentTarget.select();
          const len = e.currentTarget.value.length;
          if (len > 0) e.currentTarget.setSelectionRange(len, len);
        }}
      />
    </FieldShell>
  );
}

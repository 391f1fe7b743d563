import { useState } from "react";
import { useController, useFormContext } from "react-hook-form";
import { formatByteSize, parseByteSize, SIZE_EXAMPLES, usesDecimalComma } from "@/lib/notation/byteSize";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

function examples(): string {
  const list = usesDecimalComma() ? SIZE_EXAMPLES.map((e) => (e === "1.5GiB" ? "1,5GiB" : e)) : SIZE_EXAMPLES;
  return list.join(", ");
}

// A byte count typed as "100MB" or "1.5GiB": each keystroke that reads updates the
// value; on blur unreadable text gives way to the value's own text.
export function ByteSizeField(props: FieldProps & { allowEmpty?: boolean }) {
  const { control } = useFormContext();
  const {
    field: { value: fieldValue, onChange, onBlur, ref },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const value = fieldValue as number | undefined | null;
  const [text, setText] = useState<string | undefined>(undefined);
  const shown = text ?? (value ? formatByteSize(value) : "");
  const help = (
    <div className="flex flex-col gap-1">
      {props.help ?? <span>Enter byte values in human-readable format</span>}
      <span className="font-medium">{props.help ? "Valid formats:" : "Examples:"}</span>
      <span className="font-mono">{examples()}</span>
    </div>
  );
  return (
    <FieldShell {...props} help={help} error={error}>
      <input
        id={fieldId(props.name)}
        ref={ref}
        placeholder={props.placeholder ?? "e.g. 100MB, 1.5GiB, 2TB"}
        disabled={props.disabled}
        spellCheck={false}
        autoComplete="off"
        aria-invalid={error ? true : undefined}
        className={inputClass(props.inputSize)}
        value={shown}
        onChange={(e) => {
          setText(e.target.value);
          const r = parseByteSize(e.target.value, { allowEmpty: props.allowEmpty });
          if (r.ok) onChange(r.bytes);
        }}
        onBlur={() => {
          if (text !== undefined && (value ?? 0) > 0 && !parseByteSize(text, { allowEmpty: props.allowEmpty }).ok) setText(undefined);
          else if (text !== undefined && parseByteSize(text, { allowEmpty: props.allowEmpty }).ok) setText(text);
          onBlur();
        }}
      />
    </FieldShell>
  );
}

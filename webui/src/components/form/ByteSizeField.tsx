import { useState } from "react";
import { useController, useFormContext } from "react-hook-form";
import { formatByteSize, parseByteSize, readByteCount, SIZE_EXAMPLES, usesDecimalComma } from "@/lib/notation/byteSize";
import type { WholeNumber } from "@/lib/wholeNumber";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";
import { cn } from "../ui";

function examples(): string {
  const list = usesDecimalComma() ? SIZE_EXAMPLES.map((e) => (e === "1.5GiB" ? "1,5GiB" : e)) : SIZE_EXAMPLES;
  return list.join(", ");
}

const shown = (n: unknown) => ((typeof n === "number" || typeof n === "bigint") && n > 0 ? formatByteSize(n) : "");

// A byte count typed as "100MB" or "1.5GiB". The typed text stays as typed;
// text that cannot be read says why under the field at once and holds NaN,
// never the previous value. A value set from outside replaces the text.
export function ByteSizeField(props: FieldProps & { allowEmpty?: boolean; inputClassName?: string }) {
  const { control } = useFormContext();
  const {
    field: { value: fieldValue, onChange, onBlur, ref },
  } = useController({ name: props.name, control });
  const formError = useFieldError(props.name);
  const value = fieldValue as WholeNumber | undefined | null;
  const [typed, setTyped] = useState({ text: shown(value), value });
  let text = typed.text;
  if (!Object.is(typed.value, value)) {
    text = shown(value);
    setTyped({ text, value });
  }
  const parsed = parseByteSize(text, { allowEmpty: props.allowEmpty });
  const error = text.trim() !== "" && !parsed.ok ? { type: "validate", message: parsed.error } : formError;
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
        className={cn(inputClass(props.inputSize), props.inputClassName)}
        value={text}
        onChange={(e) => {
          const next = readByteCount(e.target.value, props.allowEmpty);
          setTyped({ text: e.target.value, value: next });
          onChange(next);
        }}
        onBlur={onBlur}
      />
    </FieldShell>
  );
}

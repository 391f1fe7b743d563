import { useRef } from "react";
import { useController, useFormContext } from "react-hook-form";
import { IconPlus, IconX } from "../icons";
import { Button } from "../ui";
import { FieldShell, inputClass, useFieldError, type FieldProps } from "./FieldShell";

export interface KeyValueRow {
  key: string;
  value: string;
}

export function KeyValueRowsField(props: FieldProps) {
  const { control } = useFormContext();
  const {
    field: { value, onChange },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const rows = (value as KeyValueRow[] | undefined) ?? [];
  const keyInputs = useRef<(HTMLInputElement | null)[]>([]);
  const addButton = useRef<HTMLButtonElement>(null);
  const set = (i: number, patch: Partial<KeyValueRow>) => onChange(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const add = () => {
    onChange([...rows, { key: "", value: "" }]);
    requestAnimationFrame(() => keyInputs.current[rows.length]?.focus());
  };
  const remove = (i: number) => {
    const next = rows.filter((_, j) => j !== i);
    onChange(next);
    if (next.length === 0) requestAnimationFrame(() => addButton.current?.focus());
  };
  return (
    <FieldShell {...props} error={error}>
      <div className="flex flex-col gap-1.5">
        {rows.map((r, i) => (
          <div key={i} className="flex items-center gap-1.5">
            <input
              ref={(el) => {
                keyInputs.current[i] = el;
              }}
              aria-label={`Metadata key ${i + 1}`}
              placeholder="Key"
              value={r.key}
              disabled={props.disabled}
              onChange={(e) => set(i, { key: e.target.value })}
              className={inputClass(props.inputSize)}
            />
            <input
              aria-label={`Metadata value ${i + 1}`}
              placeholder="Value"
              value={r.value}
              disabled={props.disabled}
              onChange={(e) => set(i, { value: e.target.value })}
              className={inputClass(props.inputSize)}
            />
            <Button size="icon" variant="ghost" aria-label={`Remove metadata entry ${i + 1}`} onClick={() => remove(i)} disabled={props.disabled}>
              <IconX />
            </Button>
          </div>
        ))}
        <Button ref={addButton} size="sm" className="self-start" onClick={add} disabled={props.disabled}>
          <IconPlus /> Add Metadata
        </Button>
      </div>
    </FieldShell>
  );
}

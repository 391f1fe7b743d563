import { useRef, useState } from "react";
import { useController, useFormContext } from "react-hook-form";
import { cn } from "../ui";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

export interface ComboOption {
  label: string;
  value: string;
}

const CLOSE_AFTER_BLUR_MS = 150;

export function ComboboxField(props: FieldProps & { options: ComboOption[] }) {
  const { control } = useFormContext();
  const {
    field: { value, onChange, onBlur, ref },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const text = String(value ?? "");
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const input = useRef<HTMLInputElement | null>(null);
  const shown = props.options.filter((o) => o.label.toLowerCase().includes(text.toLowerCase()));
  const choose = (o: ComboOption) => {
    onChange(o.value);
    setOpen(false);
    requestAnimationFrame(() => {
      const el = input.current;
      if (el) el.setSelectionRange(el.value.length, el.value.length);
    });
  };
  const listId = `${fieldId(props.name)}-options`;
  return (
    <FieldShell {...props} error={error}>
      <div className="relative">
        <input
          id={fieldId(props.name)}
          ref={(el) => {
            input.current = el;
            ref(el);
          }}
          role="combobox"
          aria-expanded={open}
          aria-controls={listId}
          autoComplete="off"
          spellCheck={false}
          placeholder={props.placeholder}
          disabled={props.disabled}
          aria-invalid={error ? true : undefined}
          className={inputClass(props.inputSize)}
          value={text}
          onChange={(e) => {
            onChange(e.target.value);
            setOpen(true);
            setHighlight(-1);
          }}
          onBlur={() => {
            setTimeout(() => setOpen(false), CLOSE_AFTER_BLUR_MS);
            onBlur();
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") {
              e.preventDefault();
              if (!open) setOpen(true);
              else setHighlight((h) => (shown.length ? (h + 1) % shown.length : -1));
            } else if (e.key === "ArrowUp") {
              e.preventDefault();
              setHighlight((h) => (shown.length ? (h - 1 + shown.length) % shown.length : -1));
            } else if (e.key === "Enter" && open && shown[highlight]) {
              e.preventDefault();
              choose(shown[highlight]);
            } else if (e.key === "Escape") {
              setOpen(false);
            }
          }}
        />
        {open && shown.length > 0 && (
          <div id={listId} role="listbox" className="absolute z-30 mt-1 max-h-56 w-full overflow-auto rounded-md border border-border bg-panel p-1 shadow-lg">
            {shown.map((o, i) => (
              <div
                key={o.value}
                role="option"
                tabIndex={-1}
                aria-selected={i === highlight}
                onMouseDown={(e) => {
                  e.preventDefault();
                  choose(o);
                }}
                className={cn("cursor-pointer rounded px-2 py-1 text-sm", i === highlight && "bg-raised")}
              >
                {o.label}
              </div>
            ))}
            <div className="px-2 pt-1 text-[11px] text-muted">Use ↑↓ to navigate, Enter to select</div>
          </div>
        )}
      </div>
    </FieldShell>
  );
}

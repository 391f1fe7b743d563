import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { useController, useFormContext } from "react-hook-form";
import { isValidDateText } from "@/lib/notation/dateTime";
import { IconCalendar, IconX } from "../icons";
import { Button, cn } from "../ui";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

const pad = (n: number) => String(n).padStart(2, "0");
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

// A "YYYY-MM-DD" input with a calendar.
export function DateField(props: FieldProps) {
  const { control } = useFormContext();
  const {
    field: { value, onChange, onBlur },
  } = useController({ name: props.name, control });
  const error = useFieldError(props.name);
  const [open, setOpen] = useState(false);
  const text = String(value ?? "");
  return (
    <FieldShell {...props} error={error}>
      <div className="flex items-center gap-1">
        <input
          id={fieldId(props.name)}
          value={text}
          placeholder="YYYY-MM-DD"
          disabled={props.disabled}
          aria-invalid={error ? true : undefined}
          className={cn(inputClass(props.inputSize), "w-36 font-mono tabular-nums")}
          onChange={(e) => onChange(e.target.value.replace(/[^\d-]/g, "").slice(0, 10))}
          onBlur={onBlur}
        />
        <Button size="icon" variant="ghost" aria-label="Clear date" onClick={() => onChange("")} disabled={props.disabled}>
          <IconX />
        </Button>
        <Popover.Root open={open} onOpenChange={setOpen}>
          <Popover.Trigger asChild>
            <Button size="icon" variant="ghost" aria-label="Open calendar" disabled={props.disabled}>
              <IconCalendar />
            </Button>
          </Popover.Trigger>
          <Popover.Portal>
            <Popover.Content sideOffset={4} className="z-50 rounded-md border border-border bg-panel p-2 shadow-lg">
              <Calendar
                value={isValidDateText(text) ? text : undefined}
                onPick={(d) => {
                  onChange(d);
                  setOpen(false);
                }}
              />
            </Popover.Content>
          </Popover.Portal>
        </Popover.Root>
      </div>
    </FieldShell>
  );
}

function Calendar({ value, onPick }: { value?: string; onPick: (d: string) => void }) {
  const initial = value ? new Date(`${value}T00:00:00`) : new Date();
  const [year, setYear] = useState(initial.getFullYear());
  const [month, setMonth] = useState(initial.getMonth());
  const first = new Date(year, month, 1).getDay();
  const days = new Date(year, month + 1, 0).getDate();
  const cells = [...Array(first).fill(null), ...Array.from({ length: days }, (_, i) => i + 1)];
  const years = Array.from({ length: 21 }, (_, i) => initial.getFullYear() - 15 + i);
  return (
    <div className="flex w-64 flex-col gap-2" data-testid="calendar">
      <div className="flex gap-1">
        <select aria-label="Month" value={month} onChange={(e) => setMonth(Number(e.target.value))} className="h-7 flex-1 rounded border border-border bg-bg text-xs">
          {MONTHS.map((m, i) => (
            <option key={m} value={i}>
              {m}
            </option>
          ))}
        </select>
        <select aria-label="Year" value={year} onChange={(e) => setYear(Number(e.target.value))} className="h-7 rounded border border-border bg-bg text-xs">
          {years.map((y) => (
            <option key={y} value={y}>
              {y}
            </option>
          ))}
        </select>
      </div>
      <div className="grid grid-cols-7 gap-0.5 text-center text-xs">
        {["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"].map((d) => (
          <span key={d} className="text-muted">
            {d}
          </span>
        ))}
        {cells.map((d, i) => {
          if (d === null) return <span key={`e${i}`} />;
          const iso = `${year}-${pad(month + 1)}-${pad(d)}`;
          return (
            <button key={iso} type="button" onClick={() => onPick(iso)} className={cn("h-7 rounded hover:bg-raised", iso === value && "bg-accent text-accent-fg")}>
              {d}
            </button>
          );
        })}
      </div>
    </div>
  );
}

import { get, useFormContext, type FieldError } from "react-hook-form";
import type { ReactNode } from "react";
import { Tooltip, cn } from "../ui";

// What every field takes.
export interface FieldProps {
  name: string;
  label?: ReactNode;
  help?: ReactNode;
  placeholder?: string;
  inputSize?: "xs" | "sm" | "default";
  disabled?: boolean;
  horizontalMode?: boolean;
  testId?: string;
}

export const INPUT_SIZES = { xs: "h-7 text-xs", sm: "h-8 text-sm", default: "h-9 text-sm" };

export const inputClass = (size: FieldProps["inputSize"] = "sm") =>
  cn(
    "w-full rounded-md border border-border bg-bg px-2.5 text-fg placeholder:text-muted focus:outline-2 focus:outline-accent disabled:opacity-60 aria-[invalid=true]:border-danger",
    INPUT_SIZES[size],
  );

export const fieldId = (name: string) => `field-${name.replace(/[^a-zA-Z0-9_-]/g, "-")}`;

export function useFieldError(name: string): FieldError | undefined {
  const { formState } = useFormContext();
  return get(formState.errors, name) as FieldError | undefined;
}

export function HelpCard({ children }: { children: ReactNode }) {
  return (
    <Tooltip content={<div className="max-w-xs whitespace-normal text-xs">{children}</div>}>
      <button type="button" aria-label="Help" className="inline-flex h-4 w-4 items-center justify-center rounded-full border border-muted text-[10px] text-muted">
        ?
      </button>
    </Tooltip>
  );
}

export function FieldErrorMessage({ error }: { error?: { message?: string } }) {
  if (!error?.message) return null;
  return (
    <p className="text-xs text-danger" role="alert">
      {error.message}
    </p>
  );
}

export function FormSectionHeader({ title, help, first }: { title: ReactNode; help?: ReactNode; first?: boolean }) {
  return (
    <div className={cn("col-span-full flex items-center gap-2 pt-2", !first && "mt-2 border-t border-dashed border-border pt-4")}>
      <h3 className="text-sm font-semibold">{title}</h3>
      {help && <HelpCard>{help}</HelpCard>}
    </div>
  );
}

// A form that declares this container (`@container/fields`) has its labels
// put above their controls while it is narrow (a split pane), where beside
// them they would leave the controls no room.
export const NARROW_FIELDS = "@max-[30rem]/fields:grid-cols-1 @max-[30rem]/fields:gap-y-1.5";

// Label (left of the control by default) with its help, the control, and the error line.
export function FieldShell({ name, label, help, horizontalMode = true, testId, children, error }: FieldProps & { children: ReactNode; error?: FieldError }) {
  const id = fieldId(name);
  const hasLabel = label !== undefined && label !== "";
  return (
    <div
      data-testid={testId}
      className={cn(horizontalMode && hasLabel ? cn("grid grid-cols-[minmax(8rem,14rem)_1fr] items-start gap-x-4", NARROW_FIELDS) : "flex flex-col gap-1.5")}
    >
      {hasLabel && (
        <div className={cn("flex items-center gap-1.5", horizontalMode && "min-h-8")}>
          <label htmlFor={id} className="text-sm font-medium">
            {label}
          </label>
          {help && <HelpCard>{help}</HelpCard>}
        </div>
      )}
      <div className="flex min-w-0 flex-col gap-1">
        {children}
        <FieldErrorMessage error={error} />
      </div>
    </div>
  );
}

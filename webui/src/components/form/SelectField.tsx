import { useFormContext } from "react-hook-form";
import { FieldShell, fieldId, inputClass, useFieldError, type FieldProps } from "./FieldShell";

// One of fixed options, as [value, label] pairs. `onPick` follows the user's
// choice, for fields that change with it.
export function SelectField(props: FieldProps & { options: [string, string][]; onPick?: (value: string) => void }) {
  const { register } = useFormContext();
  const error = useFieldError(props.name);
  const { onPick } = props;
  return (
    <FieldShell {...props} error={error}>
      <select
        id={fieldId(props.name)}
        disabled={props.disabled}
        className={inputClass(props.inputSize)}
        {...register(props.name, onPick ? { onChange: (e: React.ChangeEvent<HTMLSelectElement>) => onPick(e.target.value) } : undefined)}
      >
        {props.options.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
    </FieldShell>
  );
}

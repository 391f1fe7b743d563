import type { FieldErrors, FieldValues, Resolver } from "react-hook-form";

// A form's rules as one function: the first message of each refused field,
// keyed by the field's path ("sources.0.name").
export type FormRules<T extends FieldValues> = (values: T) => Record<string, string>;

// The flat messages as the nested errors the fields read; a path that is also
// the parent of others keeps both its message and theirs.
export function nestedErrors<T extends FieldValues>(flat: Record<string, string>): FieldErrors<T> {
  const root: Record<string, unknown> = {};
  for (const [path, message] of Object.entries(flat)) {
    let node = root;
    const parts = path.split(".");
    for (const p of parts.slice(0, -1)) node = (node[p] ??= {}) as Record<string, unknown>;
    const last = parts[parts.length - 1];
    node[last] = { ...((node[last] as object | undefined) ?? {}), type: "validate", message };
  }
  return root as FieldErrors<T>;
}

// The form's resolver for its rules: valid values pass as they are.
export function rulesResolver<T extends FieldValues>(rules: FormRules<T>): Resolver<T> {
  return (values) => {
    const flat = rules(values);
    return Object.keys(flat).length === 0 ? { values, errors: {} } : { values: {}, errors: nestedErrors<T>(flat) };
  };
}

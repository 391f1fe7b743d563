export { ByteSizeField } from "./ByteSizeField";
export { ComboboxField, type ComboOption } from "./ComboboxField";
export { DateField } from "./DateField";
export { FieldErrorMessage, FieldShell, fieldId, FormSectionHeader, HelpCard, inputClass, useFieldError, type FieldProps } from "./FieldShell";
export { IntegerField, commitInteger } from "./IntegerField";
export { KeyValueRowsField, type KeyValueRow } from "./KeyValueRowsField";
export { RadioGroup, RadioGroupField, type RadioOption } from "./RadioGroupField";
export { nestedErrors, rulesResolver, type FormRules } from "./rules";
export { SelectField } from "./SelectField";
export { CreateAnotherSwitch, Switch, SwitchField } from "./SwitchField";
export { TagField } from "./TagField";
// The value of a tag field is one text: its entries joined with ", ".
export { splitTags } from "./tags";
export { TextField, DURATION_PLACEHOLDER, type TypingCheck } from "./TextField";
export { TimeField } from "./TimeField";

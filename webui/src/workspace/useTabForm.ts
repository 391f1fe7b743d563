import { useCallback, useEffect } from "react";
import { useForm, type FieldValues, type UseFormProps, type UseFormReturn } from "react-hook-form";
import { parseJson, stringifyJson } from "@/lib/json";
import { useDebouncedCallback } from "@/lib/useDebounced";
import type { ParamValue } from "./model";
import { useKeepTabOnFormInput } from "./useKeepTabOnInput";
import { useTabParams } from "./useTabParams";

// How long after the last change the values are written into the tab.
export const FORM_DATA_SAVE_MS = 200;

export interface TabForm<T extends FieldValues> {
  form: UseFormReturn<T>;
  // Keeps `values` as the tab's working copy in place of a write still
  // pending; undefined removes the working copy (a form done with its work).
  keep: (values: T | undefined) => void;
}

// The values as the plain JSON a tab's params hold, 64-bit integers exact.
export const formDataParam = (values: FieldValues): ParamValue => parseJson(stringifyJson(values)) as ParamValue;

// A form whose working values live in the tab: a copy is written to the
// `formData` param of the tab's child route shortly after the last change, so
// that it survives tab switches, splits and a restart. Only the active tab's
// page is mounted: a write still pending when the form goes away (its tab
// hidden, the form started afresh) is made at that moment, so that the last
// keystrokes are never lost. The user's first input keeps a preview tab.
export function useTabForm<T extends FieldValues>(props: UseFormProps<T>): TabForm<T> {
  const form = useForm<T>(props);
  const { setParams } = useTabParams();
  useKeepTabOnFormInput(form);
  const save = useDebouncedCallback(
    () => {
      const formData = formDataParam(form.getValues());
      setParams((old) => ({ ...old, formData }));
    },
    FORM_DATA_SAVE_MS,
    "flush",
  );
  useEffect(() => {
    // A subscription, not a rendered value: nothing here is memoized from it.
    // eslint-disable-next-line react-hooks/incompatible-library
    const subscription = form.watch(() => save());
    return () => subscription.unsubscribe();
  }, [form, save]);
  const keep = useCallback(
    (values: T | undefined) => {
      save.cancel();
      setParams(({ formData: _dropped, ...rest }) => (values === undefined ? rest : { ...rest, formData: formDataParam(values) }));
    },
    [save, setParams],
  );
  return { form, keep };
}

import { useCallback, useEffect, useRef, useState } from "react";
import { useForm, type FieldValues, type UseFormProps, type UseFormReturn } from "react-hook-form";
import { sameValue } from "@/lib/edits";
import { parseJson, stringifyJson } from "@/lib/json";
import { useDebouncedCallback } from "@/lib/useDebounced";
import type { ParamValue, Params } from "./model";
import { useKeepTabOnFormInput } from "./useKeepTabOnInput";
import { useTabParams } from "./useTabParams";

// How long after the last change the values are written into the tab.
export const FORM_DATA_SAVE_MS = 200;

export interface TabFormProps<T extends FieldValues> extends Omit<UseFormProps<T>, "defaultValues" | "values"> {
  // What the form shows without a working copy: the record as the server
  // holds it now, or a new record's defaults.
  start: T;
  // The form's values from a working copy kept in the tab; without it the
  // form always starts from `start`.
  restore?: (saved: unknown) => T;
}

export interface TabForm<T extends FieldValues> {
  form: UseFormReturn<T>;
  // What the user's edits were made on: `start`, or, for a working copy, the
  // start it was made from. A field that differs from it is the user's edit.
  start: T;
  // Keeps `values` as the tab's working copy in place of a write still
  // pending; undefined removes the working copy (a form done with its work).
  keep: (values: T | undefined) => void;
}

// The values as the plain JSON a tab's params hold, 64-bit integers exact.
export const formDataParam = (values: FieldValues): ParamValue => parseJson(stringifyJson(values)) as ParamValue;

const withoutWorkingCopy = ({ formData: _values, formStart: _start, ...rest }: Params): Params => rest;

// A form whose working values live in the tab: a copy is written to the
// `formData` param of the tab's child route shortly after the last change, so
// that it survives tab switches, splits and a restart, and beside it, as
// `formStart`, what the form started from. Only the user's changes make a
// working copy: values equal to the start (a form left untouched, or one whose
// couplings set what it already held) keep none, and the form shows the
// server's current record when it opens again. Only the active tab's page is
// mounted: a write still pending when the form goes away (its tab hidden, the
// form started afresh) is made at that moment, so that the last keystrokes are
// never lost. The user's first input keeps a preview tab.
export function useTabForm<T extends FieldValues>({ start: fresh, restore, ...props }: TabFormProps<T>): TabForm<T> {
  const { params, setParams } = useTabParams();
  const [{ start, initial }] = useState(() => {
    const saved = restore && params.formData && typeof params.formData === "object" ? params.formData : undefined;
    if (saved === undefined) return { start: fresh, initial: fresh };
    const savedStart = params.formStart && typeof params.formStart === "object" ? restore!(params.formStart) : fresh;
    return { start: savedStart, initial: restore!(saved) };
  });
  const form = useForm<T>({ ...props, defaultValues: initial as UseFormProps<T>["defaultValues"] });
  const kept = useRef(params.formData !== undefined);
  useKeepTabOnFormInput(form);
  const write = useCallback(
    (values: T | undefined) => {
      if (values === undefined || sameValue(values, start)) {
        if (kept.current) setParams(withoutWorkingCopy);
        kept.current = false;
        return;
      }
      kept.current = true;
      setParams((old) => ({ ...old, formData: formDataParam(values), formStart: formDataParam(start) }));
    },
    [setParams, start],
  );
  const save = useDebouncedCallback(() => write(form.getValues()), FORM_DATA_SAVE_MS, "flush");
  useEffect(() => {
    // A subscription, not a rendered value: nothing here is memoized from it.
    // eslint-disable-next-line react-hooks/incompatible-library
    const subscription = form.watch(() => save());
    return () => subscription.unsubscribe();
  }, [form, save]);
  const keep = useCallback(
    (values: T | undefined) => {
      save.cancel();
      write(values);
    },
    [save, write],
  );
  return { form, start, keep };
}

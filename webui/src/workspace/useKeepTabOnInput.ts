import { useContext, useEffect } from "react";
import type { FieldValues, UseFormReturn } from "react-hook-form";
import { makeTabPermanent } from "./operations";
import { useWorkspaceEdit } from "./store";
import { TabContext } from "./TabContext";

// A preview tab is replaced by the next tab opened. A form's first input by
// the user makes its tab a lasting one, so that opening another entry does not
// throw the work in it away. Only the user's own input counts: values set by
// code (couplings, resets) leave a preview tab as it is.
export function useKeepTabOnFormInput<T extends FieldValues>(form: UseFormReturn<T>) {
  const edit = useWorkspaceEdit();
  const tabId = useContext(TabContext)?.tabId;
  useEffect(() => {
    if (!tabId) return;
    let kept = false;
    const subscription = form.watch((_values, { type }) => {
      if (kept || type !== "change") return;
      kept = true;
      edit(makeTabPermanent(tabId));
    });
    return () => subscription.unsubscribe();
  }, [form, edit, tabId]);
}

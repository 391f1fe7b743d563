import { useMemo } from "react";
import { useFormContext, useWatch } from "react-hook-form";
import { pageItems } from "@/api/types";
import { ComboboxField, fieldId } from "@/components/form";
import { IconPlus, IconX } from "@/components/icons";
import { Button } from "@/components/ui";
import { useTabContext } from "@/workspace/TabContext";
import type { KvFormValues } from "./formModel";
import { useKvBuckets } from "../api";

// The names of the connection's buckets, sorted, offered to each source row.
function useBucketNames(): string[] {
  const ctx = useTabContext();
  const buckets = useKvBuckets(ctx.connectionID, { limit: 15000 });
  return useMemo(() => [...new Set(pageItems(buckets.data).items.map((b) => b.config.name.replace(/^KV_/, "")))].sort(), [buckets.data]);
}

// One row per source bucket; a row suggests existing buckets while typing, and
// is a plain text field when there are none to suggest.
export function SourcesField() {
  const { control, getValues, setValue } = useFormContext<KvFormValues>();
  const sources = useWatch({ control, name: "sources" }) ?? [];
  const options = useBucketNames().map((n) => ({ label: n, value: n }));
  const add = () => {
    const next = [...getValues("sources"), ""];
    setValue("sources", next, { shouldDirty: true });
    requestAnimationFrame(() => document.getElementById(fieldId(`sources.${next.length - 1}`))?.focus());
  };
  const remove = (i: number) =>
    setValue(
      "sources",
      getValues("sources").filter((_, j) => j !== i),
      { shouldDirty: true },
    );
  return (
    <div className="flex flex-col gap-1.5" data-testid="kv-sources">
      {sources.map((_, i) => (
        <div key={i} className="flex items-start gap-1.5">
          <div className="min-w-0 flex-1">
            <ComboboxField name={`sources.${i}`} placeholder="source-bucket" options={options} />
          </div>
          <Button size="icon" variant="ghost" aria-label={`Remove source ${i + 1}`} onClick={() => remove(i)}>
            <IconX />
          </Button>
        </div>
      ))}
      <Button size="sm" className="self-start" onClick={add}>
        <IconPlus /> Add Source
      </Button>
    </div>
  );
}

import { useEffect } from "react";
import { FormProvider, useForm } from "react-hook-form";
import { TagField } from "@/components/form";

// The shared tag field for the consumer form's comma-separated filter subjects;
// the form keeps its own state, so the field gets a small form of its own.
export function FilterSubjectsField({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const form = useForm<{ filter_subjects: string }>({ values: { filter_subjects: value } });
  useEffect(() => {
    // eslint-disable-next-line react-hooks/incompatible-library
    const sub = form.watch((v, { name }) => {
      if (name === "filter_subjects") onChange(v.filter_subjects ?? "");
    });
    return () => sub.unsubscribe();
  }, [form, onChange]);
  return (
    <FormProvider {...form}>
      <TagField name="filter_subjects" label="Filter Subjects" placeholder="Add subject filter" entryName="subject" noSpaces horizontalMode={false} />
    </FormProvider>
  );
}

import { useController, useFormContext, useWatch } from "react-hook-form";
import {
  ByteSizeField,
  FieldShell,
  fieldId,
  FormSectionHeader,
  inputClass,
  IntegerField,
  KeyValueRowsField,
  RadioGroup,
  SwitchField,
  TextField,
} from "@/components/form";
import { ClusterField, ServerTagField } from "@/features/servers";
import type { FormMode, KvFormValues } from "./formModel";
import { SourcesField } from "./SourcesField";

const DURATION_PLACEHOLDER = "e.g., 30s, 24h, 2h10m";
const DURATION_HELP = 'A duration such as "1h30m": units "ns", "us" (or "µs"), "ms", "s", "m", "h".';
const STORAGE = [
  { value: "file", label: "File" },
  { value: "memory", label: "Memory" },
];

// File or memory, beside its label like the other fields.
function StorageField({ disabled }: { disabled: boolean }) {
  const { field } = useController<KvFormValues, "storage">({ name: "storage" });
  return (
    <FieldShell name="storage" label="Storage">
      <div className="flex min-h-8 items-center">
        <RadioGroup name="storage" options={STORAGE} value={field.value} onChange={field.onChange} disabled={disabled} />
      </div>
    </FieldShell>
  );
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-3" aria-label={title}>
      <FormSectionHeader title={title} first={title === "Basic Configuration"} />
      {children}
    </section>
  );
}

// The form's sections; which fields show and which are locked follows the mode
// and the mirror, storage and republish switches.
export function KvFormFields({ mode }: { mode: FormMode }) {
  const { control } = useFormContext<KvFormValues>();
  const [mirrorOn, storage, republishOn] = useWatch({ control, name: ["mirror_enabled", "storage", "republish_enabled"] });
  const editing = mode === "edit";
  const mirrorLocked = editing || mode === "mirror";
  return (
    <>
      <Section title="Basic Configuration">
        <TextField name="name" label="Bucket Name" placeholder="my-bucket" disabled={editing} />
        <TextField name="description" label="Description" placeholder="Key-value store for user preferences" />
        <SwitchField name="mirror_enabled" label="Mirror Bucket" disabled={mirrorLocked} help={mirrorLocked ? "Mirror configuration cannot be changed after creation." : "Copy every key of another bucket; a mirror takes no writes of its own."} />
        <KeyValueRowsField name="metadata" label="Metadata" />
      </Section>
      {mirrorOn && (
        <Section title="Mirror Settings">
          <TextField name="mirror.name" label="Source Bucket" placeholder="source-bucket" disabled={mirrorLocked} />
          {/* The domain of an existing mirror is kept as it is, not shown. */}
          {editing ? (
            <FieldShell name="mirror.domain" label="Domain">
              <input id={fieldId("mirror.domain")} className={inputClass()} value="" disabled readOnly />
            </FieldShell>
          ) : (
            <TextField name="mirror.domain" label="Domain" />
          )}
        </Section>
      )}
      {!editing && !mirrorOn && (
        <Section title="Source Buckets">
          <SourcesField />
        </Section>
      )}
      <Section title="Value Retention">
        <IntegerField name="history" label="History Values" min={1} max={64} stepButtons />
        <TextField name="ttl" label="Maximum Age" placeholder={DURATION_PLACEHOLDER} help={DURATION_HELP} />
        <TextField
          name="markerTtl"
          label="Limit Marker TTL"
          placeholder={DURATION_PLACEHOLDER}
          disabled={mode === "mirror"}
          help={mode === "mirror" ? "Delete markers are not supported in mirror buckets." : DURATION_HELP}
        />
      </Section>
      <Section title="Infrastructure">
        <IntegerField name="replicas" label="Replicas" min={1} max={5} stepButtons />
        <StorageField disabled={editing} />
        {storage === "file" && <SwitchField name="compression" label="Compression" help="Compress the bucket's stored values with S2." />}
        <ClusterField name="cluster" label="Cluster Placement" placeholder="us-west-1" />
        <ServerTagField name="tags" label="Tags" placeholder="region:us-east" noSpaces />
      </Section>
      <Section title="Bucket Limits">
        <ByteSizeField name="maxBucketSize" label="Max Bucket Size" placeholder="e.g., 100MB, 1GB" allowEmpty />
        <ByteSizeField name="maxValueSize" label="Max Value Size" placeholder="e.g., 1MB, 256KB" allowEmpty />
      </Section>
      <Section title="Republish Configuration">
        <SwitchField name="republish_enabled" label="Enable Republish" />
        {republishOn && (
          <>
            <SwitchField name="republish.headers_only" label="Republish Headers Only" />
            <TextField name="republish.source" label="Republish Source" placeholder="source.*" />
            <TextField name="republish.destination" label="Republish Destination" placeholder="republish.{{1}}" />
          </>
        )}
      </Section>
    </>
  );
}

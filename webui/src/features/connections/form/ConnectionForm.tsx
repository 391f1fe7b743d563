import * as Tabs from "@radix-ui/react-tabs";
import { zodResolver } from "@hookform/resolvers/zod";
import { useEffect, useRef, useState } from "react";
import { FormProvider, useForm, useFormContext, useWatch, type FieldErrors } from "react-hook-form";
import { Button, Field, HelpIcon, Input, cn } from "@/components/ui";
import { sameValue } from "@/lib/edits";
import { useDiscoveredContexts } from "../api";
import { connectionFormSchema, firstErrorField, NAME_MAX, usesContextFile, type FormTab, type FormValues } from "./formModel";
import { BrowseButton, Checkbox, SideFields, useFormValue } from "./SideFields";
import { useContextFileCheck } from "./useContextFileCheck";

const SYS_TOOLTIP =
  "NATS has a concept called system account, which grants access to enhanced cluster information and adminstration. By providing a system account user, Zorv is empowered to display a broader range of cluster details.";

interface Props {
  initial: FormValues;
  stored: boolean;
  submitting: boolean;
  onSubmit: (v: FormValues) => void;
}

// A new connection starts as a NATS CLI context connection; when no context
// can be found, each side the user has not changed starts as a standard one.
function useStandardWithoutContexts(form: ReturnType<typeof useForm<FormValues>>, isNew: boolean) {
  const contexts = useDiscoveredContexts(isNew);
  const decided = useRef(false);
  const found = contexts.data?.length ?? 0;
  const known = contexts.isSuccess || contexts.isError;
  useEffect(() => {
    if (!isNew || !known || decided.current) return;
    decided.current = true;
    if (found > 0) return;
    for (const side of ["workConnection", "sysConnection"] as const) {
      const name = `${side}.contextConnection` as const;
      if (form.getValues(name) && !form.getFieldState(name).isDirty) form.setValue(name, false);
    }
  }, [form, isNew, known, found]);
}

export function ConnectionForm({ initial, stored, submitting, onSubmit }: Props) {
  const form = useForm<FormValues>({ defaultValues: initial, resolver: zodResolver(connectionFormSchema) });
  const { control, register, handleSubmit } = form;
  const work = useWatch({ control, name: "workConnection" });
  const sys = useWatch({ control, name: "sysConnection" });
  const sysAvailable = useWatch({ control, name: "sysConnectionAvailable" });
  const workFile = useContextFileCheck(work.contextFilePath, usesContextFile(work));
  const sysFile = useContextFileCheck(sys.contextFilePath, sysAvailable && usesContextFile(sys));
  const nameError = form.formState.errors.name?.message;
  useStandardWithoutContexts(form, !stored);
  // A stored connection is saved only once the user has changed it: the form
  // shown again after a save holds what was saved, and an Enter pressed twice
  // must not save it once more.
  const values = useWatch({ control });
  const unchanged = stored && sameValue(values, initial);

  const [tab, setTab] = useState<FormTab>("general");
  // The field to focus once its tab is shown.
  const [toFocus, setToFocus] = useState<{ elementId: string } | undefined>(undefined);
  useEffect(() => {
    if (toFocus) document.getElementById(toFocus.elementId)?.focus();
  }, [toFocus]);

  const showFirstError = (errors: FieldErrors<FormValues>) => {
    const first = firstErrorField(errors);
    if (!first) return;
    setTab(first.tab);
    setToFocus({ elementId: first.elementId });
  };

  // A context file path is submitted only once its check has found it valid.
  const submit = handleSubmit(async (v) => {
    const verdicts = await Promise.all([
      usesContextFile(v.workConnection) ? workFile.verdict(v.workConnection.contextFilePath) : true,
      v.sysConnectionAvailable && usesContextFile(v.sysConnection) ? sysFile.verdict(v.sysConnection.contextFilePath) : true,
    ]);
    if (verdicts.every(Boolean)) onSubmit(v);
  }, showFirstError);

  const tabClass =
    "px-3 py-2 text-sm text-muted border-b-2 border-transparent data-[state=active]:border-accent data-[state=active]:text-fg";

  return (
    <FormProvider {...form}>
      <form onSubmit={submit} className="flex h-full min-h-0 flex-col" data-testid="connection-form" noValidate>
        <Tabs.Root value={tab} onValueChange={(t) => setTab(t as FormTab)} className="flex min-h-0 flex-1 flex-col">
          <Tabs.List className="flex gap-1 border-b border-border">
            <Tabs.Trigger value="general" className={tabClass}>
              General
            </Tabs.Trigger>
            <Tabs.Trigger value="streams" className={tabClass}>
              Streams
            </Tabs.Trigger>
            <Tabs.Trigger value="kv" className={tabClass}>
              KV
            </Tabs.Trigger>
          </Tabs.List>
          <div className="min-h-0 flex-1 overflow-y-auto py-5 pr-2">
            <Tabs.Content value="general" className="flex flex-col gap-5">
              <Field label="Connection Name" htmlFor="name" error={nameError}>
                <Input id="name" autoFocus maxLength={NAME_MAX} {...register("name")} />
              </Field>
              <SideFields prefix="workConnection" fileError={workFile.error} />
              <hr className="border-border" />
              <h3 className="flex items-center gap-1.5 font-semibold">
                System Account Connection (optional) <HelpIcon text={SYS_TOOLTIP} />
              </h3>
              <SysAvailableCheckbox />
              {sysAvailable && <SideFields prefix="sysConnection" fileError={sysFile.error} />}
            </Tabs.Content>
            <StreamSettings />
            <KvSettings />
          </div>
        </Tabs.Root>
        <div className="flex justify-end border-t border-border pt-4">
          <Button type="submit" variant="primary" disabled={submitting || form.formState.isSubmitting || unchanged}>
            {stored ? "Save Connection" : "Create Connection"}
          </Button>
        </div>
      </form>
    </FormProvider>
  );
}

function SysAvailableCheckbox() {
  const [checked, setChecked] = useFormValue("sysConnectionAvailable");
  return <Checkbox id="sysAvailable" label="I have a system account user" checked={checked} onChange={setChecked} />;
}

function StreamSettings() {
  const { register } = useFormContext<FormValues>();
  const [historyMode, setHistoryMode] = useFormValue("stream_settings.realtime_mode_disabled");
  const [dir, setDir] = useFormValue("stream_settings.message_transformation_settings.dir");
  const [transformInLists, setTransformInLists] = useFormValue("stream_settings.message_transformation_settings.transform_in_lists");
  return (
    <Tabs.Content value="streams" className="flex flex-col gap-5">
      <fieldset className="flex flex-col gap-2">
        <legend className="mb-1 text-sm font-medium">Show Stream Messages in</legend>
        {[
          [false, "Realtime mode"],
          [true, "History Mode"],
        ].map(([disabled, label]) => (
          <label key={String(label)} className="flex items-center gap-2 text-sm">
            <input
              type="radio"
              name="mode"
              className="accent-[var(--accent)]"
              checked={historyMode === disabled}
              onChange={() => setHistoryMode(disabled as boolean)}
            />
            {label}
          </label>
        ))}
        <p className="text-xs text-muted">
          Realtime mode displays the 50 most recent messages and automatically updates the table with new incoming messages. History mode
          shows messages in ascending order from smallest to largest sequence. History mode is recommended for streams with heavy traffic.
          This setting can be overridden individually for each stream when opening it.
        </p>
      </fieldset>
      <h3 className="flex items-center gap-1.5 font-semibold">
        Message Transformation
        <HelpIcon text="If you are using binary formats for your message payloads (like Protocol Buffers, MessagePack or others), you can transform the message payload by running a command before Zorv shows the payload." />
      </h3>
      <Field label="Command" htmlFor="command">
        <Input id="command" className="font-mono" {...register("stream_settings.message_transformation_settings.command")} />
        <p className="text-xs text-muted">
          The payload is passed via <code>stdin</code> to the command, which runs in the system's configured shell (configurable on Windows in
          the application settings). The subject (<code>ZORV_SUBJECT</code>) and the stream name (<code>ZORV_STREAM</code>) are available as
          environment variables.
        </p>
      </Field>
      <Field label="Directory" htmlFor="dir">
        <div className="flex gap-2">
          <Input id="dir" value={dir} onChange={(e) => setDir(e.target.value)} />
          <BrowseButton directory onPick={setDir} />
        </div>
        <p className="text-xs text-muted">The directory to run the command in. If not provided, the HOME directory gets used.</p>
      </Field>
      <Switch
        label="Transform in message list"
        checked={transformInLists}
        onChange={setTransformInLists}
        help="Running transform commands for a lot of messages can take long time. If you use the realtime mode for messages and the stream has a lot of traffic, this is not recommended."
      />
    </Tabs.Content>
  );
}

function KvSettings() {
  const [listingDisabled, setListingDisabled] = useFormValue("kv_settings.key_listing_disabled");
  return (
    <Tabs.Content value="kv" className="flex flex-col gap-5">
      <Switch
        label="Key Listing"
        checked={!listingDisabled}
        onChange={(v) => setListingDisabled(!v)}
        help='When enabled, keys in KV buckets will be automatically listed in the navigation panel. When disabled, you can still browse keys by using the "Open Key" button or enable key listing temporarily on individual KV bucket pages. Disabling key listing is useful when you have a large number of keys as NATS does not support pagination when listing keys in a bucket.'
      />
    </Tabs.Content>
  );
}

function Switch({ label, checked, onChange, help }: { label: string; checked: boolean; onChange: (v: boolean) => void; help: string }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label className="flex cursor-pointer items-center gap-3 text-sm font-medium">
        <button
          type="button"
          role="switch"
          aria-checked={checked}
          onClick={() => onChange(!checked)}
          className={cn("relative h-5 w-9 rounded-full transition-colors", checked ? "bg-accent" : "bg-border")}
        >
          <span className={cn("absolute top-0.5 h-4 w-4 rounded-full bg-white transition-all", checked ? "left-[18px]" : "left-0.5")} />
        </button>
        {label}
      </label>
      <p className="text-xs text-muted">{help}</p>
    </div>
  );
}

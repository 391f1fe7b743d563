// The stream form: its sections, the couplings between fields, and the
// create and update paths through their confirmation dialogs.
import { useEffect, useRef, useState } from "react";
import { FormProvider, useWatch, type UseFormReturn } from "react-hook-form";
import * as Popover from "@radix-ui/react-popover";
import { toast } from "sonner";
import { ApiError } from "@/api/apiClient";
import { useClearConnectionCache } from "@/api/cache";
import { CreateAnotherSwitch, rulesResolver } from "@/components/form";
import { FailureAlert } from "@/components/FailureAlert";
import { Button, Spinner } from "@/components/ui";
import { CancelFormDialog } from "@/components/CancelFormDialog";
import { AdvancedSection, RepublishSection } from "./FeatureSections";
import { BasicSection, MirrorSection, SourcesSection } from "./BasicSections";
import { ConfigDiffDialog, type StreamEdit } from "./ConfigDiffDialog";
import { formValuesToStreamConfig, initialFormValues, type LoadedStreamConfig, type StreamFormMode, type StreamFormValues, type StreamWireConfig } from "./formModel";
import { InfrastructureSection, LimitsSection, ProcessingSection, RetentionSection } from "./PolicySections";
import { PreviewConfigDialog } from "./PreviewConfigDialog";
import { TerraformDialog } from "./TerraformDialog";
import { useFormFocus } from "./tabState";
import { useLeaveQuestion } from "@/workspace/closeGuards";
import { useTabForm } from "@/workspace/useTabForm";
import { useTabContext } from "@/workspace/TabContext";
import { validateStreamForm, withMetadataSummary } from "./validation";
import { useStreamMutations } from "../api";

type OpenDialog = { kind: "create" | "preview" | "terraform"; config: StreamWireConfig } | { kind: "update" | "diff"; edit: StreamEdit };

const SUBMIT_LABEL: Record<StreamFormMode, string> = { create: "Create Stream", duplicate: "Create Stream", mirror: "Create Mirror", edit: "Update Stream" };

const resolver = rulesResolver<StreamFormValues>((values) => withMetadataSummary(validateStreamForm(values)));

// The text of a failed create or update.
function failureText(e: unknown): string {
  const d = e instanceof ApiError ? (e.data as { error?: unknown; description?: unknown } | undefined) : undefined;
  const text =
    (typeof d?.error === "string" && d.error) || (typeof d?.description === "string" && d.description) || (e instanceof Error && e.message) || "An error occurred";
  return `Error: ${text}`;
}

// Field couplings that follow other fields' values.
function useCouplings(form: UseFormReturn<StreamFormValues>, mode: StreamFormMode) {
  const { setValue, trigger, formState } = form;
  const [type, sources, discard] = useWatch({ control: form.control, name: ["stream_type", "sources", "discard"] });
  const sourceCount = sources?.length ?? 0;
  useEffect(() => {
    if (mode === "edit") return;
    if (sourceCount > 0 && type !== "mirror" && type !== "sourced") setValue("stream_type", "sourced");
    if (sourceCount === 0 && type === "sourced") setValue("stream_type", "standard");
  }, [mode, sourceCount, type, setValue]);
  useEffect(() => {
    if (type !== "mirror") setValue("mirror_direct", false);
    if (formState.isSubmitted) void trigger("persist_mode");
  }, [type, setValue, trigger, formState.isSubmitted]);
  useEffect(() => {
    if (discard === "old") setValue("discard_new_per_subject", false);
  }, [discard, setValue]);
}

export function StreamForm({ mode, connectionID, streamName, loaded, onCreated, onUpdated, onCancel }: {
  mode: StreamFormMode;
  connectionID: string;
  streamName: string;
  // The stream as the server held it when the page opened (all but create).
  loaded?: LoadedStreamConfig;
  // The form has kept the values the next form starts from, or dropped them.
  onCreated: (name: string, createAnother: boolean) => void;
  onUpdated: () => void;
  onCancel: () => void;
}) {
  const { form, start, keep } = useTabForm<StreamFormValues>({
    start: initialFormValues(mode, undefined, loaded),
    restore: (saved) => initialFormValues(mode, saved, loaded),
    resolver,
  });
  const presentMetadata = loaded?.metadata;
  const ttlLocked = mode === "edit" && !!loaded?.allow_msg_ttl;
  const m = useStreamMutations(connectionID);
  const clearCache = useClearConnectionCache(connectionID);
  const [dialog, setDialog] = useState<OpenDialog>();
  const [failure, setFailure] = useState<string>();
  const [createAnother, setCreateAnother] = useState(false);
  const formRef = useRef<HTMLFormElement>(null);
  useCouplings(form, mode);
  const onFocusCapture = useFormFocus(formRef, mode);
  const type = useWatch({ control: form.control, name: "stream_type" });
  const pending = m.create.isPending || m.createFromConfig.isPending || m.update.isPending;
  const tab = useTabContext();
  // The question before leaving the form, over whatever else shows.
  const leaving = useLeaveQuestion(tab.tabId, !tab.isOverlayPanelContext);

  const failed = (e: unknown) => {
    setDialog(undefined);
    setFailure(failureText(e));
  };
  const create = async (config: StreamWireConfig, preview: unknown) => {
    const values = form.getValues();
    try {
      if (preview !== undefined) await m.createFromConfig.mutateAsync(preview as { name?: string });
      else await m.create.mutateAsync(config);
    } catch (e) {
      return failed(e);
    }
    await clearCache.mutateAsync().catch(() => undefined);
    toast.success("Stream created");
    setDialog(undefined);
    keep(createAnother ? { ...values, name: "", subjects: "" } : undefined);
    onCreated(config.name, createAnother);
  };
  const update = async (body: StreamWireConfig) => {
    try {
      await m.update.mutateAsync({ ...body, name: streamName });
    } catch (e) {
      return failed(e);
    }
    await clearCache.mutateAsync().catch(() => undefined);
    toast.success("Stream updated");
    keep(undefined);
    onUpdated();
  };
  const submit = form.handleSubmit((values) => {
    setFailure(undefined);
    if (mode === "edit") return setDialog({ kind: "update", edit: { start, edited: values, presentMetadata } });
    const config = formValuesToStreamConfig(values);
    if (createAnother) {
      form.setValue("name", "");
      form.setValue("subjects", "");
    }
    setDialog({ kind: "create", config });
  });
  // What is shown before a submit is checked like a submit: nothing invalid is sent.
  const show = (kind: "diff" | "preview" | "terraform") =>
    void form.handleSubmit((values) => setDialog(kind === "diff" ? { kind, edit: { start, edited: values, presentMetadata } } : { kind, config: formValuesToStreamConfig(values) }))();

  return (
    <FormProvider {...form}>
      <form ref={formRef} aria-label="Stream Form" noValidate onSubmit={(e) => void submit(e)} onFocusCapture={onFocusCapture} className="@container/fields flex min-h-full flex-col">
        <div className="mx-auto flex w-full max-w-6xl flex-1 flex-col gap-6 p-4">
          {failure && <FailureAlert>{failure}</FailureAlert>}
          <BasicSection mode={mode} connectionID={connectionID} />
          {type === "mirror" ? <MirrorSection mode={mode} connectionID={connectionID} /> : <SourcesSection mode={mode} connectionID={connectionID} />}
          <div className="grid grid-cols-1 gap-6 @[56rem]/fields:grid-cols-2">
            <RetentionSection mode={mode} connectionID={connectionID} />
            <InfrastructureSection mode={mode} connectionID={connectionID} />
          </div>
          <div className="grid grid-cols-1 gap-6 @[56rem]/fields:grid-cols-2">
            <ProcessingSection mode={mode} connectionID={connectionID} ttlLocked={ttlLocked} />
            <LimitsSection mode={mode} connectionID={connectionID} />
          </div>
          <div className="grid grid-cols-1 gap-6 @[56rem]/fields:grid-cols-2">
            <AdvancedSection mode={mode} connectionID={connectionID} />
            <RepublishSection />
          </div>
        </div>
        <footer className="sticky bottom-0 z-10 flex flex-wrap items-center justify-end gap-2 border-t border-border bg-panel px-4 py-3">
          {mode === "create" && <CreateAnotherSwitch checked={createAnother} onChange={setCreateAnother} />}
          {mode === "edit" && <Button onClick={() => show("diff")}>Show Config Diff</Button>}
          {mode !== "edit" && <ShowConfigMenu onPick={show} />}
          <Button onClick={leaving.ask}>Cancel</Button>
          <Button type="submit" variant="primary" disabled={pending || (mode !== "create" && !streamName)}>
            {pending && <Spinner size={12} />}
            {SUBMIT_LABEL[mode]}
          </Button>
        </footer>
      </form>
      {dialog?.kind === "create" && (
        <PreviewConfigDialog
          connectionID={connectionID}
          config={dialog.config}
          purpose={mode === "mirror" ? "mirror" : "create"}
          pending={pending}
          onConfirm={(preview) => create(dialog.config, preview)}
          onClose={() => setDialog(undefined)}
        />
      )}
      {dialog?.kind === "preview" && <PreviewConfigDialog connectionID={connectionID} config={dialog.config} purpose="preview" onClose={() => setDialog(undefined)} />}
      {dialog?.kind === "terraform" && <TerraformDialog connectionID={connectionID} config={dialog.config} name={dialog.config.name} onClose={() => setDialog(undefined)} />}
      {(dialog?.kind === "update" || dialog?.kind === "diff") && (
        <ConfigDiffDialog
          connectionID={connectionID}
          name={streamName}
          edit={dialog.edit}
          purpose={dialog.kind === "update" ? "confirm" : "diff"}
          pending={pending}
          onConfirm={(body) => update(body)}
          onClose={() => setDialog(undefined)}
        />
      )}
      {leaving.asking && (
        <CancelFormDialog
          title="Cancel Stream Creation"
          question="Are you sure you want to cancel the stream creation?"
          modalOnly
          busy={pending ? (mode === "edit" ? "The stream is being updated: wait for the server's answer." : "The stream is being created: wait for the server's answer.") : undefined}
          onContinue={leaving.stay}
          onCancel={() => {
            keep(undefined);
            onCancel();
            leaving.left();
          }}
        />
      )}
    </FormProvider>
  );
}

function ShowConfigMenu({ onPick }: { onPick: (kind: "preview" | "terraform") => void }) {
  const [open, setOpen] = useState(false);
  const item = (kind: "preview" | "terraform", label: string) => (
    <button
      role="menuitem"
      type="button"
      className="flex w-full rounded px-2 py-1.5 text-left hover:bg-raised"
      onClick={() => {
        setOpen(false);
        onPick(kind);
      }}
    >
      {label}
    </button>
  );
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <Button>Show Config</Button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content side="top" align="end" sideOffset={4} role="menu" className="z-50 w-48 rounded-md border border-border bg-panel p-1 text-sm shadow-lg">
          {item("preview", "NATS CLI Config")}
          {item("terraform", "Terraform Config")}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

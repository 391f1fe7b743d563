import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { FormProvider, useWatch } from "react-hook-form";
import { toast } from "sonner";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { useClearConnectionCache } from "@/api/cache";
import { connectionPath } from "@/api/query";
import { rereadAfterFailedCall } from "@/api/changes";
import { connectionKeys } from "@/api/queryKeys";
import { FailureAlert } from "@/components/FailureAlert";
import { Alert, Button, CenteredSpinner, Spinner } from "@/components/ui";
import { closeTab } from "@/workspace/operations";
import { useWorkspaceEdit } from "@/workspace/store";
import { useTabContext } from "@/workspace/TabContext";
import { useLeaveQuestion } from "@/workspace/closeGuards";
import { useTabActions } from "@/workspace/useTabActions";
import { useTabParams } from "@/workspace/useTabParams";
import { useTabForm } from "@/workspace/useTabForm";
import { CreateAnotherSwitch, rulesResolver } from "@/components/form";
import { CancelFormDialog } from "@/components/CancelFormDialog";
import { showsCopyBeingRefreshed } from "@/lib/freshData";
import type { WholeNumber } from "@/lib/wholeNumber";
import { bucketPath, useKvBucket } from "../api";
import { KvFormFields } from "./KvFormFields";
import { DryRunDialog, PreviewDialog, type BucketEdit } from "./KvFormDialogs";
import { bucketConfig, DEFAULT_VALUES, nextBucketValues, validate, valuesFromBucket, type FormMode, type KvFormValues, type StreamConfigLike, type ValidationContext } from "./formModel";

const SUBMIT: Record<FormMode, string> = { create: "Create KV Bucket", duplicate: "Create KV Bucket", mirror: "Create Mirror", edit: "Update KV Bucket" };

type OpenDialog = { kind: "preview" | "dry-run"; confirm: boolean; edit: BucketEdit } | undefined;

// The rule messages as the form's nested errors ("sources.1" lands at sources[1]).
const resolverFor = (ctx: ValidationContext) => rulesResolver<KvFormValues>((values) => validate(values, ctx));

// Keeps the focused input in the tab's params and puts the focus back where
// it was when the form shows again.
function useFocusMemory(mode: FormMode) {
  const { params, setParams } = useTabParams();
  const focused = useRef(params.focusedField as string | undefined);
  useEffect(() => {
    // Focus already in a field was put there by the user, who keeps it.
    const userHasFocus = () => document.activeElement?.closest('form[aria-label="KV Bucket Form"]') != null;
    const focus = (id: string | undefined) => id && document.getElementById(id)?.focus();
    const timers = focused.current
      ? [10, 50].map((ms) => setTimeout(() => focus(focused.current), ms))
      : [
          setTimeout(() => {
            if (userHasFocus()) return;
            if (mode === "create" || mode === "duplicate") focus("field-name");
            else document.querySelector<HTMLElement>('form[aria-label="KV Bucket Form"] input:not([disabled])')?.focus();
          }, 100),
        ];
    return () => timers.forEach(clearTimeout);
  }, [mode]);
  return (e: React.FocusEvent) => {
    const id = (e.target as HTMLElement).id;
    if (!id || id === focused.current) return;
    focused.current = id;
    setParams((p) => ({ ...p, focusedField: id }));
  };
}

// A new bucket's form comes back as it was left; the others start from the bucket.
const restoreCreated = (saved: unknown): KvFormValues => ({ ...DEFAULT_VALUES, ...(saved as Partial<KvFormValues>) });

function KvForm({ mode, bucket, initial, originalMarkerTtl }: { mode: FormMode; bucket: string; initial: KvFormValues; originalMarkerTtl?: WholeNumber }) {
  const ctx = useTabContext();
  const qc = useQueryClient();
  const edit = useWorkspaceEdit();
  const { openTab } = useTabActions();
  const clearCache = useClearConnectionCache(ctx.connectionID);
  const { form, start, keep } = useTabForm<KvFormValues>({
    start: initial,
    restore: mode === "create" ? restoreCreated : undefined,
    resolver: resolverFor({ mode, originalMarkerTtl }),
    reValidateMode: "onChange",
  });
  const rememberFocus = useFocusMemory(mode);
  const [dialog, setDialog] = useState<OpenDialog>();
  // The question before leaving the form, over whatever else shows.
  const leaving = useLeaveQuestion(ctx.tabId, !ctx.isOverlayPanelContext);
  const [failure, setFailure] = useState<string | undefined>();
  const [pending, setPending] = useState(false);
  const [createAnother, setCreateAnother] = useState(false);
  const name = useWatch({ control: form.control, name: "name" });
  const close = () => {
    keep(undefined);
    edit(closeTab(ctx.slotId, ctx.tabId));
  };

  const refreshLists = async () => {
    await qc.invalidateQueries({ queryKey: ["connections", ctx.connectionID, "kv_buckets"] });
    await qc.invalidateQueries({ queryKey: connectionKeys.kvStats(ctx.connectionID) });
    await clearCache.mutateAsync().catch(() => undefined);
  };
  const fail = (e: unknown) => setFailure(`Error: ${errorMessage(e, e instanceof Error && e.message ? e.message : "An error occurred")}`);
  const run = async (request: () => Promise<void>) => {
    setDialog(undefined);
    setPending(true);
    setFailure(undefined);
    try {
      await request();
    } catch (e) {
      fail(e);
      rereadAfterFailedCall(qc, ctx.connectionID, [{ queryKey: connectionKeys.kvBuckets(ctx.connectionID) }, { queryKey: connectionKeys.kvStats(ctx.connectionID) }]);
    }
    setPending(false);
  };
  const create = (v: KvFormValues) =>
    run(async () => {
      await api.post(`${connectionPath(ctx.connectionID)}/kv_buckets`, bucketConfig(v));
      await refreshLists();
      if (createAnother) {
        const next = nextBucketValues(v);
        form.reset(next);
        keep(next);
        toast.success("KV Bucket created", { duration: 2000 });
        return;
      }
      openTab({ route: "kv", routeInstanceId: v.name, label: v.name, activeChildRoute: { route: "content" } });
      close();
      setTimeout(() => toast.success("KV Bucket created", { duration: 2000 }), 100);
    });
  const update = (updated: unknown) =>
    run(async () => {
      await api.put(bucketPath(ctx.connectionID, bucket.replace(/^KV_/, "")), updated);
      await qc.invalidateQueries({ queryKey: connectionKeys.kvBucket(ctx.connectionID, bucket) });
      await refreshLists();
      close();
      setTimeout(() => toast.success("KV Bucket updated", { duration: 2000 }), 100);
    });
  const submit = form.handleSubmit((v) => setDialog({ kind: mode === "edit" ? "dry-run" : "preview", confirm: true, edit: { start, edited: v } }));
  const showConfig = form.handleSubmit((v) => setDialog({ kind: mode === "edit" ? "dry-run" : "preview", confirm: false, edit: { start, edited: v } }));
  const nameUsable = !!name && !validate({ ...DEFAULT_VALUES, name }).name;

  return (
    <FormProvider {...form}>
      <form aria-label="KV Bucket Form" className="mx-auto flex max-w-3xl flex-col gap-4 p-4" onSubmit={(e) => void submit(e)} onFocus={rememberFocus} noValidate>
        {failure && <FailureAlert>{failure}</FailureAlert>}
        <KvFormFields mode={mode} />
        <div className="flex flex-wrap items-center justify-end gap-2 border-t border-border pt-4">
          {mode === "create" && <CreateAnotherSwitch checked={createAnother} onChange={setCreateAnother} />}
          {mode === "edit" ? (
            <Button onClick={() => void showConfig()}>Show Config Diff</Button>
          ) : (
            <Button disabled={pending || !nameUsable} onClick={() => void showConfig()}>
              Show Config
            </Button>
          )}
          <Button onClick={leaving.ask}>Cancel</Button>
          <Button type="submit" variant="primary" disabled={pending}>
            {pending && <Spinner size={12} />}
            {SUBMIT[mode]}
          </Button>
        </div>
      </form>
      {dialog?.kind === "preview" && (
        <PreviewDialog
          values={dialog.edit.edited}
          mode={dialog.confirm ? "confirm" : "preview"}
          onCreate={() => create(dialog.edit.edited)}
          onClose={() => setDialog(undefined)}
        />
      )}
      {dialog?.kind === "dry-run" && (
        <DryRunDialog bucket={bucket} edit={dialog.edit} mode={dialog.confirm ? "confirm" : "compare"} onConfirm={(u) => update(u)} onClose={() => setDialog(undefined)} />
      )}
      {leaving.asking && (
        <CancelFormDialog
          title="Cancel KV Bucket Creation"
          question="Are you sure you want to cancel the KV bucket creation?"
          busy={pending ? (mode === "edit" ? "The bucket is being updated: wait for the server's answer." : "The bucket is being created: wait for the server's answer.") : undefined}
          onContinue={leaving.stay}
          onCancel={() => {
            close();
            leaving.left();
          }}
        />
      )}
    </FormProvider>
  );
}

export default function KvFormPage() {
  const ctx = useTabContext();
  const mode = ctx.activeChildRoute.route as FormMode;
  const params = ctx.activeChildRoute.params ?? {};
  const bucket = mode === "edit" ? ctx.routeInstanceId : typeof params.bucketName === "string" ? params.bucketName : "";
  const loaded = useKvBucket<{ config: StreamConfigLike }>(ctx.connectionID, bucket, { enabled: mode !== "create" && !!bucket, retry: false, staleTime: 0 });
  if (mode === "create") {
    return <KvForm key="create" mode={mode} bucket="" initial={DEFAULT_VALUES} />;
  }
  if (!bucket) return mode === "mirror" ? null : <Alert variant="destructive">{`Bucket name is required for ${mode} mode.`}</Alert>;
  if (!loaded.data || showsCopyBeingRefreshed(loaded)) return <CenteredSpinner />;
  const config = loaded.data.config;
  // A form per bucket and mode: its fields start from what was loaded for it.
  return <KvForm key={`${mode}:${bucket}`} mode={mode} bucket={bucket} initial={valuesFromBucket(config, mode)} originalMarkerTtl={config.subject_delete_marker_ttl} />;
}

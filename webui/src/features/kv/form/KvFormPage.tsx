import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "@/api/api";
import { errorMessage } from "@/api/apiClient";
import { useClearConnectionCache } from "@/api/hooks/cache";
import { useKvBucket } from "@/api/hooks/kvBuckets";
import { CodeEditor, DiffEditor } from "@/components/codeEditor/CodeEditor";
import { Dialog } from "@/components/Dialog";
import { Alert, Button, CenteredSpinner, Field, Input, Spinner } from "@/components/ui";
import { parseByteSize } from "@/lib/notation/byteSize";
import { closeTab } from "@/features/workspace/operations";
import { useWorkspaceEdit } from "@/features/workspace/store";
import { useTabContext } from "@/features/workspace/TabContext";
import { useTabActions } from "@/features/workspace/useTabActions";
import { bucketPath } from "../api";
import { connectionPath } from "@/api/hooks/query";
import { bucketConfig, DEFAULT_VALUES, sortedJson, validate, valuesFromBucket, type FormMode, type KvFormValues, type StreamConfigLike } from "./formModel";

const SUBMIT: Record<FormMode, string> = { create: "Create KV Bucket", duplicate: "Create KV Bucket", mirror: "Create Mirror", edit: "Update KV Bucket" };

// A byte-size field: typed text becomes the byte count when it can be read.
function SizeField({ id, label, placeholder, bytes, onBytes }: { id: string; label: string; placeholder: string; bytes: number; onBytes: (n: number) => void }) {
  const [text, setText] = useState(bytes > 0 ? `${bytes}B` : "");
  return (
    <Field label={label} htmlFor={id}>
      <Input
        id={id}
        placeholder={placeholder}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const parsed = parseByteSize(e.target.value, { allowEmpty: true });
          if (parsed.ok) onBytes(parsed.bytes);
        }}
      />
    </Field>
  );
}

function PreviewDialog({ values, onCreate, onClose }: { values: KvFormValues; onCreate: () => void; onClose: () => void }) {
  const ctx = useTabContext();
  const [state, setState] = useState<{ text?: string; failed?: boolean }>({});
  useEffect(() => {
    let live = true;
    api
      .post(`${connectionPath(ctx.connectionID)}/kv_buckets/preview-config`, bucketConfig(values))
      .then((answer) => live && setState({ text: sortedJson(answer) }))
      .catch(() => live && setState({ failed: true }));
    return () => {
      live = false;
    };
  }, [ctx.connectionID, values]);
  if (state.failed) {
    return (
      <Dialog open onOpenChange={(o) => !o && onClose()} title="Preview Failed" footer={<Button onClick={onClose}>Close</Button>}>
        <p className="text-sm">Failed to generate configuration preview. Please check your form data and try again.</p>
      </Dialog>
    );
  }
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Confirm KV Bucket Creation"
      description="Please review the configuration that will be created."
      className="w-[48rem]"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={!state.text} onClick={onCreate}>
            Create KV Bucket
          </Button>
        </>
      }
    >
      {state.text ? (
        <div className="h-80" data-testid="kv-preview">
          <CodeEditor code={state.text} readonly defaultLang="json" />
        </div>
      ) : (
        <p className="text-sm text-muted">Generating configuration preview...</p>
      )}
    </Dialog>
  );
}

function DryRunDialog({ bucket, values, onConfirm, onClose }: { bucket: string; values: KvFormValues; onConfirm: (updated: unknown) => void; onClose: () => void }) {
  const ctx = useTabContext();
  const [state, setState] = useState<{ original?: string; updated?: unknown; failed?: boolean }>({});
  useEffect(() => {
    let live = true;
    api
      .post<{ original_config: unknown; updated_config: unknown }>(`${bucketPath(ctx.connectionID, bucket)}/dry-run`, { updated_config: bucketConfig(values) })
      .then((a) => live && setState({ original: sortedJson(a.original_config), updated: a.updated_config }))
      .catch(() => live && setState({ failed: true }));
    return () => {
      live = false;
    };
  }, [ctx.connectionID, bucket, values]);
  return (
    <Dialog
      open
      onOpenChange={(o) => !o && onClose()}
      title="Confirm KV Bucket Configuration Changes"
      description={`Review the changes to bucket "${bucket}" before applying them.`}
      className="w-[60rem]"
      footer={
        <>
          <Button onClick={onClose}>Cancel</Button>
          <Button variant="primary" disabled={!state.updated} onClick={() => state.updated && onConfirm(state.updated)}>
            Confirm Changes
          </Button>
        </>
      }
    >
      <div className="text-sm font-semibold">KV Bucket Configuration (Original → New)</div>
      {state.failed ? (
        <p className="text-sm text-danger">Failed to run configuration dry-run. Showing comparison without server-side validation</p>
      ) : state.updated ? (
        <div className="h-96" data-testid="kv-dry-run">
          <DiffEditor originalCode={state.original ?? ""} modifiedCode={sortedJson(state.updated)} language="json" readonly />
        </div>
      ) : (
        <p className="text-sm text-muted">Running configuration dry-run...</p>
      )}
    </Dialog>
  );
}

function KvForm({ mode, bucket, initial }: { mode: FormMode; bucket: string; initial: KvFormValues }) {
  const ctx = useTabContext();
  const qc = useQueryClient();
  const edit = useWorkspaceEdit();
  const { openTab } = useTabActions();
  const clearCache = useClearConnectionCache(ctx.connectionID);
  const [v, setV] = useState(initial);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [dialog, setDialog] = useState(false);
  const [failure, setFailure] = useState<string | undefined>();
  const [pending, setPending] = useState(false);
  const set = (change: Partial<KvFormValues>) => setV((old) => ({ ...old, ...change }));
  const locked = mode === "edit";

  const finish = async () => {
    await qc.invalidateQueries({ queryKey: ["connections", ctx.connectionID, "kv_buckets"] });
    await qc.invalidateQueries({ queryKey: ["connections", ctx.connectionID, "kv_bucket_stats"] });
    await clearCache.mutateAsync().catch(() => undefined);
  };
  const create = async () => {
    setDialog(false);
    setPending(true);
    try {
      await api.post(`${connectionPath(ctx.connectionID)}/kv_buckets`, bucketConfig(v));
      await finish();
      toast.success("KV Bucket created", { duration: 2000 });
      openTab({ route: "kv", routeInstanceId: v.name, label: v.name, activeChildRoute: { route: "content" } });
      edit(closeTab(ctx.slotId, ctx.tabId));
    } catch (e) {
      setFailure(`Error: ${errorMessage(e, e instanceof Error ? e.message : "An error occurred")}`);
    }
    setPending(false);
  };
  const update = async (updated: unknown) => {
    setDialog(false);
    setPending(true);
    try {
      await api.put(bucketPath(ctx.connectionID, bucket), updated);
      await finish();
      edit(closeTab(ctx.slotId, ctx.tabId));
      setTimeout(() => toast.success("KV Bucket updated", { duration: 2000 }), 100);
    } catch (e) {
      setFailure(`Error: ${errorMessage(e, e instanceof Error ? e.message : "An error occurred")}`);
    }
    setPending(false);
  };
  const submit = () => {
    const found = validate(v);
    setErrors(found);
    if (Object.keys(found).length === 0) setDialog(true);
  };
  const num = (text: string) => (text.trim() === "" ? NaN : Number(text));
  return (
    <form
      aria-label="KV Bucket Form"
      className="mx-auto flex max-w-3xl flex-col gap-4 p-4"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {failure && <Alert variant="destructive">{failure}</Alert>}
      <h2 className="text-sm font-semibold">Basic Configuration</h2>
      <Field label="Bucket Name" htmlFor="kv-name" error={errors.name}>
        <Input id="kv-name" placeholder="my-bucket" value={v.name} disabled={locked} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <Field label="Description" htmlFor="kv-description" error={errors.description}>
        <Input id="kv-description" placeholder="Key-value store for user preferences" value={v.description} onChange={(e) => set({ description: e.target.value })} />
      </Field>
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={v.mirror_enabled} disabled={mode === "edit" || mode === "mirror"} onChange={(e) => set({ mirror_enabled: e.target.checked })} />
        Mirror Bucket
      </label>
      {v.mirror_enabled && (
        <div className="grid grid-cols-2 gap-3">
          <Field label="Source Bucket" htmlFor="kv-mirror-name" error={errors.mirror}>
            <Input id="kv-mirror-name" placeholder="source-bucket" value={v.mirror.name} disabled={mode === "edit" || mode === "mirror"} onChange={(e) => set({ mirror: { ...v.mirror, name: e.target.value } })} />
          </Field>
          <Field label="Domain" htmlFor="kv-mirror-domain">
            <Input id="kv-mirror-domain" value={locked ? "" : v.mirror.domain} disabled={locked} onChange={(e) => set({ mirror: { ...v.mirror, domain: e.target.value } })} />
          </Field>
        </div>
      )}
      <h2 className="text-sm font-semibold">Value Retention</h2>
      <div className="grid grid-cols-2 gap-3">
        <Field label="History Values" htmlFor="kv-history" error={errors.history}>
          <Input id="kv-history" type="number" min={1} max={64} value={Number.isNaN(v.history) ? "" : v.history} onChange={(e) => set({ history: num(e.target.value) })} />
        </Field>
        <Field label="Maximum Age" htmlFor="kv-ttl">
          <Input id="kv-ttl" placeholder="e.g., 30s, 24h, 2h10m" value={v.ttl} onChange={(e) => set({ ttl: e.target.value })} />
        </Field>
      </div>
      <h2 className="text-sm font-semibold">Infrastructure</h2>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Replicas" htmlFor="kv-replicas" error={errors.replicas}>
          <Input id="kv-replicas" type="number" min={1} max={5} value={Number.isNaN(v.replicas) ? "" : v.replicas} onChange={(e) => set({ replicas: num(e.target.value) })} />
        </Field>
        <Field label="Storage" htmlFor="kv-storage">
          <select id="kv-storage" className="h-9 rounded-md border border-border bg-panel px-2 text-sm" value={v.storage} disabled={locked} onChange={(e) => set({ storage: e.target.value as "file" | "memory" })}>
            <option value="file">File</option>
            <option value="memory">Memory</option>
          </select>
        </Field>
      </div>
      <h2 className="text-sm font-semibold">Bucket Limits</h2>
      <div className="grid grid-cols-2 gap-3">
        <SizeField id="kv-max-bucket-size" label="Max Bucket Size" placeholder="e.g., 100MB, 1GB" bytes={v.maxBucketSize} onBytes={(n) => set({ maxBucketSize: n })} />
        <SizeField id="kv-max-value-size" label="Max Value Size" placeholder="e.g., 1MB, 256KB" bytes={v.maxValueSize} onBytes={(n) => set({ maxValueSize: n })} />
      </div>
      <div className="flex justify-end gap-2">
        <Button onClick={() => edit(closeTab(ctx.slotId, ctx.tabId))}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={pending}>
          {pending && <Spinner size={12} />}
          {SUBMIT[mode]}
        </Button>
      </div>
      {dialog && mode !== "edit" && <PreviewDialog values={v} onCreate={() => void create()} onClose={() => setDialog(false)} />}
      {dialog && mode === "edit" && <DryRunDialog bucket={bucket} values={v} onConfirm={(u) => void update(u)} onClose={() => setDialog(false)} />}
    </form>
  );
}

export default function KvFormPage() {
  const ctx = useTabContext();
  const mode = ctx.activeChildRoute.route as FormMode;
  const param = ctx.activeChildRoute.params?.bucketName;
  const bucket = mode === "edit" ? ctx.routeInstanceId : typeof param === "string" ? param : "";
  const loaded = useKvBucket<{ config: StreamConfigLike }>(ctx.connectionID, bucket, { enabled: mode !== "create" && !!bucket, retry: false, staleTime: 5000 });
  if (mode === "create") return <KvForm key="create" mode={mode} bucket="" initial={DEFAULT_VALUES} />;
  if (!bucket) return mode === "mirror" ? null : <Alert variant="destructive">{`Bucket name is required for ${mode} mode.`}</Alert>;
  if (!loaded.data) return <CenteredSpinner />;
  // A form per bucket and mode: its fields start from what was loaded for it.
  return <KvForm key={`${mode}:${bucket}`} mode={mode} bucket={bucket} initial={valuesFromBucket(loaded.data.config, mode)} />;
}

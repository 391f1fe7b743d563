import { useIsMutating } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { errorMessage } from "@/api/apiClient";
import { Dialog } from "@/components/Dialog";
import { Switch } from "@/components/form";
import { Button, Input, Spinner } from "@/components/ui";
import { useFreshStart } from "@/lib/freshData";
import { openFileDialog } from "@/shell/bridge";
import { saveStreamSettingsKey, useSaveStreamSettings, useStreamSettings } from "./api";
import { settingsForm, type MessageTransformationSettings, type StreamSettingsForm } from "./model";

function SettingRow({ label, override, onOverride, children, note }: {
  label: string;
  override: boolean;
  onOverride: (on: boolean) => void;
  children: ReactNode;
  note: ReactNode;
}) {
  return (
    <tr className="border-t border-border align-top">
      <td className="py-3 pr-4">
        <Switch checked={override} onChange={onOverride} label={`Override ${label}`} />
      </td>
      <td className="flex flex-col gap-1.5 py-3">
        <span className="text-sm font-medium">{label}</span>
        {children}
        <p className="text-xs text-muted">{note}</p>
      </td>
    </tr>
  );
}

function SettingsForm({ initial, onSave, saving, onCancel }: {
  initial: StreamSettingsForm;
  onSave: (form: StreamSettingsForm) => void;
  saving: boolean;
  onCancel: () => void;
}) {
  const [form, setForm] = useState(initial);
  const t = form.message_transformation_settings;
  const set = (patch: Partial<MessageTransformationSettings>) =>
    setForm((f) => ({ ...f, message_transformation_settings: { ...f.message_transformation_settings, ...patch } }));
  const browse = async () => {
    const folder = await openFileDialog({ directory: true }).catch(() => null);
    if (folder) set({ dir: folder });
  };
  return (
    <form
      className="flex min-h-0 flex-col gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        onSave(form);
      }}
    >
      <section className="flex min-h-0 flex-col gap-2 overflow-y-auto">
        <h3 className="text-sm font-semibold">Message Transformation</h3>
        <p className="text-sm text-muted">You can configure the global message transformation settings in the connection manager.</p>
        <table className="w-full text-left">
          <thead>
            <tr className="text-xs text-muted">
              <th className="w-20 pb-1 font-medium">Override</th>
              <th className="pb-1 font-medium">Setting</th>
            </tr>
          </thead>
          <tbody>
            <SettingRow
              label="Command"
              override={t.override_command}
              onOverride={(on) => set({ override_command: on })}
              note={
                <>
                  The message payload is passed via <code>stdin</code> to the command, executed by your system&apos;s configured shell. On Windows,
                  the shell is configurable in the app settings. Subject (<code>ZORV_SUBJECT</code>) and stream name (<code>ZORV_STREAM</code>) are
                  available as environment variables.
                </>
              }
            >
              <Input aria-label="Command" className="font-mono" value={t.command} disabled={!t.override_command} onChange={(e) => set({ command: e.target.value })} />
            </SettingRow>
            <SettingRow
              label="Directory"
              override={t.override_dir}
              onOverride={(on) => set({ override_dir: on })}
              note="The directory to run the command in. If not provided, the home directory gets used."
            >
              <div className="flex gap-2">
                <Input aria-label="Directory" value={t.dir} disabled={!t.override_dir} onChange={(e) => set({ dir: e.target.value })} />
                <Button disabled={!t.override_dir} onClick={() => void browse()}>
                  Browse
                </Button>
              </div>
            </SettingRow>
            <SettingRow
              label="Transform in List"
              override={t.override_transform_in_lists}
              onOverride={(on) => set({ override_transform_in_lists: on })}
              note="Running transform commands for a lot of messages can take long time. If you use the realtime mode for messages and the stream has a lot of traffic, this is not recommended."
            >
              <Switch
                checked={t.transform_in_lists}
                onChange={(on) => set({ transform_in_lists: on })}
                disabled={!t.override_transform_in_lists}
                label="Transform in List"
              />
            </SettingRow>
          </tbody>
        </table>
      </section>
      <div className="flex justify-end gap-2">
        <Button onClick={onCancel}>Cancel</Button>
        <Button type="submit" variant="primary" disabled={saving}>
          {saving && <Spinner size={12} />}
          Save
        </Button>
      </div>
    </form>
  );
}

// The stream's own realtime default and message transformation overrides, as
// the backend holds them when the dialog opens (never a cached copy).
export function StreamSettingsDialog({ id, stream, onClose }: { id: string; stream: string; onClose: () => void }) {
  const settings = useStreamSettings(id, stream);
  const save = useSaveStreamSettings(id, stream);
  const loaded = useFreshStart(settings, useIsMutating({ mutationKey: saveStreamSettingsKey(id, stream) }) > 0);
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()} title="Stream Settings" description={stream} className="w-[44rem]">
      {loaded ? (
        <SettingsForm
          initial={settingsForm(loaded)}
          saving={save.isPending}
          onCancel={onClose}
          onSave={(form) => save.mutate({ start: settingsForm(loaded), edited: form }, { onSuccess: onClose })}
        />
      ) : (
        <Spinner />
      )}
      {save.isError && <p className="text-sm text-danger">The settings could not be saved: {errorMessage(save.error, "no error details")}</p>}
    </Dialog>
  );
}

import { useEffect, useRef, useState } from "react";
import { HelpCard } from "@/components/form";
import { Alert, Button, CenteredSpinner } from "@/components/ui";
import { useFreshStart } from "@/lib/freshData";
import { pageLeaving } from "@/lib/pendingWrites";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { openFileDialog } from "@/shell/bridge";
import { useGlobalSettings, useSaveGlobalSettings, useSavingGlobalSettings, useShellInfo } from "../api";
import { formFromSettings, isWindows, sameForm, type GlobalSettingsDTO, type PathsForm } from "./pathsModel";

export const SAVE_DELAY_MS = 100;
const onWindows = isWindows(navigator.userAgent);

const SHELLS = [
  { value: "powershell", label: "PowerShell" },
  { value: "wsl", label: "WSL (Windows Subsystem for Linux)" },
  { value: "cmd", label: "CMD" },
];

// The form shows what the backend holds when it opens: after a save still on
// its way from the last opening, never a cached copy.
export function PathsSection() {
  const settings = useGlobalSettings();
  const start = useFreshStart(settings, useSavingGlobalSettings());
  const shellInfo = useShellInfo(!onWindows);
  if (start) return <PathsForm loaded={start} shell={shellInfo.data} />;
  if (settings.isError) return <Alert variant="destructive" title="Could not load the settings" />;
  return <CenteredSpinner debounce />;
}

function PathsForm({ loaded, shell }: { loaded: GlobalSettingsDTO; shell: string | undefined }) {
  const { save: saveEdit, saveAtOnce } = useSaveGlobalSettings(onWindows);
  const [form, setForm] = useState<PathsForm>(() => formFromSettings(loaded));
  // What the backend holds as far as this form knows: what it started from,
  // then each form sent; a failed save goes back to what it held before.
  const sent = useRef<PathsForm>(formFromSettings(loaded));
  // The latest form the backend has stored, with the number of its save.
  const written = useRef({ form: formFromSettings(loaded), save: 0 });
  const saves = useRef(0);

  const save = (f: PathsForm) => {
    const start = sent.current;
    if (sameForm(f, start)) return;
    sent.current = f;
    const number = ++saves.current;
    const onWritten = () => {
      if (number > written.current.save) written.current = { form: f, save: number };
    };
    // The page goes away: the saves still on their way may never be written.
    // This one carries their changes, and goes out at once.
    if (pageLeaving()) return saveAtOnce({ start: written.current.form, edited: f }, onWritten);
    saveEdit(
      { start, edited: f },
      {
        onWritten,
        // Tried again at the next change.
        onError: () => {
          if (sent.current === f) sent.current = start;
        },
      },
    );
  };
  // A change typed just before the dialog closes, or the page goes away, is
  // saved then.
  const saveSoon = useDebouncedCallback(save, SAVE_DELAY_MS, "flush");
  useEffect(() => saveSoon(form), [form, saveSoon]);

  const browse = async () => {
    const folder = await openFileDialog({ directory: true }).catch(() => null);
    if (folder) setForm((f) => ({ ...f, nscPath: folder }));
  };
  return (
    <form
      className="flex flex-col gap-5"
      data-testid="paths-form"
      onSubmit={(e) => {
        e.preventDefault();
        saveSoon.cancel();
        save(form);
      }}
    >
      <div className="flex flex-col gap-1.5">
        <div className="flex items-center gap-1.5">
          <label htmlFor="nsc-path" className="text-sm font-medium">
            NSC Path
          </label>
          <HelpCard>
            If you cannot use NATS contexts with an NSC configuration because the nsc binary is not found in your PATH, you can specify the path to the nsc binary here.
          </HelpCard>
        </div>
        <div className="flex max-w-[400px] gap-2">
          <input
            id="nsc-path"
            value={form.nscPath}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setForm((f) => ({ ...f, nscPath: e.target.value }))}
            className="h-9 w-full rounded-md border border-border bg-bg px-3 text-sm outline-none focus:border-accent"
          />
          <Button onClick={() => void browse()}>Browse</Button>
        </div>
      </div>
      {onWindows ? (
        <div className="flex flex-col gap-1.5">
          <label htmlFor="windows-shell" className="text-sm font-medium">
            Windows Shell
          </label>
          <select
            id="windows-shell"
            value={form.windowsShell}
            onChange={(e) => setForm((f) => ({ ...f, windowsShell: e.target.value }))}
            className="h-9 w-64 rounded-md border border-border bg-bg px-2 text-sm"
          >
            <option value="" disabled>
              Select a shell
            </option>
            {SHELLS.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </div>
      ) : (
        <div className="flex flex-col gap-1.5">
          <div className="flex items-center gap-1.5">
            <span className="text-sm font-medium">Detected Shell</span>
            <HelpCard>
              Zorv uses the shell for stream message transformations. You can change the shell by changing the value of the SHELL environment variable and restarting the
              app.
            </HelpCard>
          </div>
          <code className="font-mono text-sm" data-testid="detected-shell">
            {shell}
          </code>
        </div>
      )}
    </form>
  );
}

import { useEffect, useState } from "react";
import { IconAlert } from "@/components/icons";
import { Button, Field, HelpIcon, Input, Spinner } from "@/components/ui";
import { openFileDialog } from "@/shell/bridge";
import { useDiscoveredContexts, validateContextFile } from "./api";
import { ContextCombobox } from "./ContextCombobox";
import { CONTEXT_FILE_MAX, type FormErrors, type SideValues } from "./formModel";
import type { AuthenticationType } from "./types";

export const CONTEXT_CHECK_DEBOUNCE_MS = 300;

function Radio<T extends string>({
  name,
  label,
  tooltip,
  value,
  options,
  onChange,
}: {
  name: string;
  label: string;
  tooltip?: string;
  value: T;
  options: { value: T; label: string; tooltip?: string }[];
  onChange: (v: T) => void;
}) {
  return (
    <fieldset className="flex flex-col gap-1.5">
      <legend className="mb-1.5 flex items-center gap-1 text-sm font-medium">
        {label}
        {tooltip && <HelpIcon text={tooltip} />}
      </legend>
      <div className="flex flex-wrap gap-x-5 gap-y-2">
        {options.map((o) => (
          <label key={o.value} className="flex cursor-pointer items-center gap-2 text-sm">
            <input type="radio" name={name} className="accent-[var(--accent)]" checked={value === o.value} onChange={() => onChange(o.value)} />
            {o.label}
            {o.tooltip && <HelpIcon text={o.tooltip} />}
          </label>
        ))}
      </div>
    </fieldset>
  );
}

export function Checkbox({ label, checked, onChange, id }: { label: string; checked: boolean; onChange: (v: boolean) => void; id: string }) {
  return (
    <label htmlFor={id} className="flex cursor-pointer items-center gap-2 text-sm">
      <input id={id} type="checkbox" className="h-4 w-4 accent-[var(--accent)]" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function SecretInput({ id, value, stored, onChange }: { id: string; value: string; stored?: boolean; onChange: (v: string) => void }) {
  return (
    <Input
      id={id}
      type="password"
      autoComplete="off"
      value={value}
      placeholder={stored ? "•••••••• (stored; leave empty to keep)" : ""}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

interface SideProps {
  prefix: "workConnection" | "sysConnection";
  side: SideValues;
  workSide?: SideValues;
  errors: FormErrors;
  fileError?: string;
  onChange: (s: SideValues) => void;
}

export function SideFields({ prefix, side, workSide, errors, fileError, onChange }: SideProps) {
  const set = (patch: Partial<SideValues>) => onChange({ ...side, ...patch });
  const id = (f: string) => `${prefix}-${f}`;
  const err = (f: string) => errors[`${prefix}.${f}`];
  const isSys = prefix === "sysConnection";
  const workIsStandard = workSide ? !workSide.contextConnection : false;
  const usesWorkUrl = isSys && !!side.useWorkConnectionUrl && workIsStandard;

  return (
    <div className="flex flex-col gap-4">
      <Radio
        name={id("type")}
        label="Connection Type"
        value={side.contextConnection ? "context" : "standard"}
        onChange={(v) => set({ contextConnection: v === "context" })}
        options={[
          {
            value: "context",
            label: "NATS CLI Context",
            tooltip:
              "Uses an existing NATS CLI context for your connection, so you don't need to enter credentials again. This is useful when you're using the CLI as your primary tool.",
          },
          { value: "standard", label: "Standard" },
        ]}
      />
      {side.contextConnection ? (
        <ContextFields prefix={prefix} side={side} set={set} err={err} fileError={fileError} />
      ) : (
        <>
          {isSys && workIsStandard && (
            <Checkbox
              id={id("useWorkUrl")}
              label="Use the URL of the work connection"
              checked={!!side.useWorkConnectionUrl}
              onChange={(v) => set({ useWorkConnectionUrl: v })}
            />
          )}
          <Field label="URL" htmlFor={id("url")} tooltip="A comma separated list of NATS servers to connect to." error={usesWorkUrl ? undefined : err("url")}>
            <Input
              id={id("url")}
              placeholder="nats://localhost:4222,nats://localhost:4223"
              value={usesWorkUrl ? workSide!.url : side.url}
              disabled={usesWorkUrl}
              onChange={(e) => set({ url: e.target.value })}
            />
          </Field>
          <Radio<AuthenticationType>
            name={id("auth")}
            label="Authentication Method"
            value={side.authenticationType}
            onChange={(v) => set({ authenticationType: v })}
            options={[
              { value: "none", label: "None" },
              { value: "username_password", label: "Username/Password" },
              { value: "credsFile", label: "Credentials File", tooltip: "NATS credentials file containing user JWT and seed" },
              { value: "token", label: "Token", tooltip: "A simple authentication token that can be used to connect to NATS" },
              { value: "nkey", label: "NKey", tooltip: "NKeys are a public-key signature system based on Ed25519 for NATS" },
            ]}
          />
          {side.authenticationType === "username_password" && (
            <div className="grid grid-cols-2 gap-4">
              <Field label="Username" htmlFor={id("username")} error={err("username")}>
                <Input
                  id={id("username")}
                  autoComplete="off"
                  value={side.username_password.username}
                  onChange={(e) => set({ username_password: { ...side.username_password, username: e.target.value } })}
                />
              </Field>
              <Field label="Password" htmlFor={id("password")}>
                <SecretInput
                  id={id("password")}
                  value={side.username_password.password}
                  stored={side.hasPassword}
                  onChange={(v) => set({ username_password: { ...side.username_password, password: v } })}
                />
              </Field>
            </div>
          )}
          {side.authenticationType === "credsFile" && (
            <Field label="Credentials File Path" htmlFor={id("creds")} error={err("credsFile")}>
              <div className="flex gap-2">
                <Input id={id("creds")} value={side.credsFile} onChange={(e) => set({ credsFile: e.target.value })} />
                <BrowseButton filter={{ name: "NATS Credentials File", extensions: ["creds"] }} onPick={(p) => set({ credsFile: p })} />
              </div>
            </Field>
          )}
          {side.authenticationType === "token" && (
            <Field label="Token" htmlFor={id("token")} error={err("token")}>
              <SecretInput id={id("token")} value={side.token} stored={side.hasToken} onChange={(v) => set({ token: v })} />
            </Field>
          )}
          {side.authenticationType === "nkey" && (
            <Field label="NKey (Seed)" htmlFor={id("nkey")} error={err("nkey")}>
              <SecretInput id={id("nkey")} value={side.nkey} stored={side.hasNkey} onChange={(v) => set({ nkey: v })} />
            </Field>
          )}
        </>
      )}
    </div>
  );
}

export function BrowseButton({ filter, directory, onPick }: { filter?: { name: string; extensions: string[] }; directory?: boolean; onPick: (p: string) => void }) {
  return (
    <Button
      onClick={async () => {
        try {
          const p = await openFileDialog({ directory, filters: filter ? [filter] : undefined });
          if (p) onPick(p);
        } catch (e) {
          console.error("file dialog failed", e);
        }
      }}
    >
      Browse
    </Button>
  );
}

function ContextFields({
  prefix,
  side,
  set,
  err,
  fileError,
}: {
  prefix: string;
  side: SideValues;
  set: (p: Partial<SideValues>) => void;
  err: (f: string) => string | undefined;
  fileError?: string;
}) {
  const contexts = useDiscoveredContexts(side.selectContextBy === "contextName");
  const list = contexts.data ?? [];
  const chosen = list.find((c) => c.name === side.contextName);
  return (
    <>
      <Radio
        name={`${prefix}-by`}
        label="Select Context by"
        value={side.selectContextBy}
        onChange={(v) => set({ selectContextBy: v })}
        options={[
          {
            value: "contextName",
            label: "Discovered Context Names",
            tooltip:
              'Use this when you want to select a context by name from the discovered contexts. If Zorv cannot detect any contexts, please use the "By File Path" option.',
          },
          {
            value: "file",
            label: "File Path",
            tooltip:
              "Use this when the context discovery does not work or you want to select a context file path directly. In the NATS CLI, you can use nats context info to get the file path.",
          },
        ]}
      />
      {side.selectContextBy === "contextName" ? (
        <Field label="Context" htmlFor={`${prefix}-context`} error={err("contextName")}>
          {contexts.isLoading ? (
            <Spinner />
          ) : (
            <ContextCombobox id={`${prefix}-context`} value={side.contextName} contexts={list} onChange={(name) => set({ contextName: name })} />
          )}
          {!contexts.isLoading && list.length === 0 && <p className="text-xs text-muted">No contexts discovered</p>}
          {side.contextName && !contexts.isLoading && !chosen && list.length > 0 && (
            <p className="text-xs text-danger">Context "{side.contextName}" not found</p>
          )}
          {chosen && !chosen.valid && (
            <p className="text-xs text-danger">Context invalid: {chosen.validation_error || "unknown reason"}</p>
          )}
        </Field>
      ) : (
        <Field
          label="Context File Path"
          htmlFor={`${prefix}-context-file`}
          tooltip="Must be an absolute path to a NATS context json file. Zorv does not copy the file contents to an internal location."
          error={err("contextFilePath")}
        >
          <div className="flex gap-2">
            <Input
              id={`${prefix}-context-file`}
              maxLength={CONTEXT_FILE_MAX}
              value={side.contextFilePath}
              onChange={(e) => set({ contextFilePath: e.target.value })}
            />
            <BrowseButton filter={{ name: "NATS Context File", extensions: ["json"] }} onPick={(p) => set({ contextFilePath: p })} />
          </div>
          {fileError !== undefined && (
            <p className="flex items-center gap-1 text-xs text-danger">
              <IconAlert width={12} height={12} /> Invalid context file path: {fileError}
            </p>
          )}
        </Field>
      )}
    </>
  );
}

// Checks a context file path 300 ms after it stops changing. Returns the error
// text while the file is not valid.
export function useContextFileCheck(path: string, active: boolean): { error?: string; ok: boolean } {
  const [result, setResult] = useState<{ path: string; valid: boolean; error?: string } | undefined>();
  useEffect(() => {
    if (!active || !path.trim()) return;
    let cancelled = false;
    const t = setTimeout(() => {
      validateContextFile(path)
        .then((r) => !cancelled && setResult({ path, valid: r.valid, error: r.error }))
        .catch((e) => !cancelled && setResult({ path, valid: false, error: e instanceof Error ? e.message : undefined }));
    }, CONTEXT_CHECK_DEBOUNCE_MS);
    return () => {
      cancelled = true;
      clearTimeout(t);
    };
  }, [path, active]);
  if (!active || !path.trim() || !result || result.path !== path || result.valid) return { ok: true };
  return { ok: false, error: result.error || "unknown error" };
}

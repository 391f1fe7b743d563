import { get, useController, useFormContext, useFormState, useWatch, type FieldPath } from "react-hook-form";
import { IconAlert } from "@/components/icons";
import { Button, Field, HelpIcon, Input, Spinner } from "@/components/ui";
import { openFileDialog } from "@/shell/bridge";
import { useDiscoveredContexts } from "../api";
import { ContextCombobox } from "./ContextCombobox";
import { CONTEXT_FILE_MAX, type FormValues } from "./formModel";
import type { AuthenticationType } from "../types";

type Side = "workConnection" | "sysConnection";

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

// A form value with its setter, for controls that are not text inputs.
export function useFormValue<P extends FieldPath<FormValues>>(name: P) {
  const { field } = useController<FormValues, P>({ name });
  return [field.value, field.onChange] as const;
}

function useFieldError(name: FieldPath<FormValues>): string | undefined {
  const { errors } = useFormState<FormValues>({ name });
  return (get(errors, name) as { message?: string } | undefined)?.message;
}

function TextField({ name, id, label, tooltip, secret, stored }: { name: FieldPath<FormValues>; id: string; label: string; tooltip?: string; secret?: boolean; stored?: boolean }) {
  const { register } = useFormContext<FormValues>();
  return (
    <Field label={label} htmlFor={id} tooltip={tooltip} error={useFieldError(name)}>
      <Input
        id={id}
        autoComplete="off"
        type={secret ? "password" : undefined}
        placeholder={secret && stored ? "•••••••• (stored; leave empty to keep)" : undefined}
        {...register(name)}
      />
    </Field>
  );
}

interface SideProps {
  prefix: Side;
  // The context file check's refusal of the side's current path.
  fileError?: string;
}

export function SideFields({ prefix, fileError }: SideProps) {
  const id = (f: string) => `${prefix}-${f}`;
  const [contextConnection, setContextConnection] = useFormValue(`${prefix}.contextConnection`);

  return (
    <div className="flex flex-col gap-4">
      <Radio
        name={id("type")}
        label="Connection Type"
        value={contextConnection ? "context" : "standard"}
        onChange={(v) => setContextConnection(v === "context")}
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
      {contextConnection ? <ContextFields prefix={prefix} fileError={fileError} /> : <StandardFields prefix={prefix} />}
    </div>
  );
}

function StandardFields({ prefix }: { prefix: Side }) {
  const id = (f: string) => `${prefix}-${f}`;
  const { register } = useFormContext<FormValues>();
  const isSys = prefix === "sysConnection";
  const work = useWatch<FormValues, "workConnection">({ name: "workConnection" });
  const [useWorkUrl, setUseWorkUrl] = useFormValue(`${prefix}.useWorkConnectionUrl`);
  const [auth, setAuth] = useFormValue(`${prefix}.authenticationType`);
  const [credsFile, setCredsFile] = useFormValue(`${prefix}.credsFile`);
  const side = useWatch<FormValues, Side>({ name: prefix });
  const urlError = useFieldError(`${prefix}.url`);
  const credsError = useFieldError(`${prefix}.credsFile`);
  const workIsStandard = isSys && !work.contextConnection;
  const usesWorkUrl = workIsStandard && !!useWorkUrl;

  return (
    <>
      {workIsStandard && <Checkbox id={id("useWorkUrl")} label="Use the URL of the work connection" checked={!!useWorkUrl} onChange={setUseWorkUrl} />}
      <Field label="URL" htmlFor={id("url")} tooltip="A comma separated list of NATS servers to connect to." error={usesWorkUrl ? undefined : urlError}>
        {usesWorkUrl ? (
          <Input id={id("url")} value={work.url} disabled readOnly />
        ) : (
          <Input id={id("url")} placeholder="nats://localhost:4222,nats://localhost:4223" {...register(`${prefix}.url`)} />
        )}
      </Field>
      <Radio<AuthenticationType>
        name={id("auth")}
        label="Authentication Method"
        value={auth}
        onChange={setAuth}
        options={[
          { value: "none", label: "None" },
          { value: "username_password", label: "Username/Password" },
          { value: "credsFile", label: "Credentials File", tooltip: "NATS credentials file containing user JWT and seed" },
          { value: "token", label: "Token", tooltip: "A simple authentication token that can be used to connect to NATS" },
          { value: "nkey", label: "NKey", tooltip: "NKeys are a public-key signature system based on Ed25519 for NATS" },
        ]}
      />
      {auth === "username_password" && (
        <div className="grid grid-cols-2 gap-4">
          <TextField name={`${prefix}.username_password.username`} id={id("username")} label="Username" />
          <TextField name={`${prefix}.username_password.password`} id={id("password")} label="Password" secret stored={side.hasPassword} />
        </div>
      )}
      {auth === "credsFile" && (
        <Field label="Credentials File Path" htmlFor={id("creds")} error={credsError}>
          <div className="flex gap-2">
            <Input id={id("creds")} value={credsFile} onChange={(e) => setCredsFile(e.target.value)} />
            <BrowseButton filter={{ name: "NATS Credentials File", extensions: ["creds"] }} onPick={setCredsFile} />
          </div>
        </Field>
      )}
      {auth === "token" && <TextField name={`${prefix}.token`} id={id("token")} label="Token" secret stored={side.hasToken} />}
      {auth === "nkey" && <TextField name={`${prefix}.nkey`} id={id("nkey")} label="NKey (Seed)" secret stored={side.hasNkey} />}
    </>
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

function ContextFields({ prefix, fileError }: { prefix: Side; fileError?: string }) {
  const [by, setBy] = useFormValue(`${prefix}.selectContextBy`);
  const [contextName, setContextName] = useFormValue(`${prefix}.contextName`);
  const [filePath, setFilePath] = useFormValue(`${prefix}.contextFilePath`);
  const nameError = useFieldError(`${prefix}.contextName`);
  const pathError = useFieldError(`${prefix}.contextFilePath`);
  const contexts = useDiscoveredContexts(by === "contextName");
  const list = contexts.data ?? [];
  const chosen = list.find((c) => c.name === contextName);
  const fileRefusal = fileError !== undefined && (
    <>
      <IconAlert width={12} height={12} /> Invalid context file path: {fileError}
    </>
  );
  return (
    <>
      <Radio
        name={`${prefix}-by`}
        label="Select Context by"
        value={by}
        onChange={setBy}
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
      {by === "contextName" ? (
        <Field label="Context" htmlFor={`${prefix}-context`} error={nameError}>
          {contexts.isLoading ? (
            <Spinner />
          ) : (
            <ContextCombobox id={`${prefix}-context`} value={contextName} contexts={list} onChange={setContextName} />
          )}
          {!contexts.isLoading && list.length === 0 && <p className="text-xs text-muted">No contexts discovered</p>}
          {contextName && !contexts.isLoading && !chosen && list.length > 0 && <p className="text-xs text-danger">Context "{contextName}" not found</p>}
          {chosen && !chosen.valid && <p className="text-xs text-danger">Context invalid: {chosen.validation_error || "unknown reason"}</p>}
        </Field>
      ) : (
        <Field
          label="Context File Path"
          htmlFor={`${prefix}-context-file`}
          tooltip="Must be an absolute path to a NATS context json file. Zorv does not copy the file contents to an internal location."
          error={pathError ?? fileRefusal}
        >
          <div className="flex gap-2">
            <Input id={`${prefix}-context-file`} maxLength={CONTEXT_FILE_MAX} value={filePath} onChange={(e) => setFilePath(e.target.value)} />
            <BrowseButton filter={{ name: "NATS Context File", extensions: ["json"] }} onPick={setFilePath} />
          </div>
        </Field>
      )}
    </>
  );
}

import { z } from "zod";
import type { AuthenticationType, ConnectionDetailsDTO, ConnectionDTO } from "../types";

export interface SideValues {
  contextConnection: boolean;
  selectContextBy: "contextName" | "file";
  contextName: string;
  contextFilePath: string;
  url: string;
  useWorkConnectionUrl?: boolean;
  authenticationType: AuthenticationType;
  username_password: { username: string; password: string };
  token: string;
  nkey: string;
  credsFile: string;
  // What the backend says is stored; the secret itself is never sent to the UI.
  hasPassword?: boolean;
  hasToken?: boolean;
  hasNkey?: boolean;
}

export interface FormValues {
  name: string;
  workConnection: SideValues;
  sysConnectionAvailable: boolean;
  sysConnection: SideValues;
  stream_settings: {
    realtime_mode_disabled: boolean;
    message_transformation_settings: { command: string; dir: string; transform_in_lists: boolean };
  };
  kv_settings: { key_listing_disabled: boolean };
}

export const NAME_MAX = 50;
export const CONTEXT_FILE_MAX = 500;

export function defaultSide(sys: boolean): SideValues {
  return {
    contextConnection: true,
    selectContextBy: "contextName",
    contextName: "",
    contextFilePath: "",
    url: "",
    ...(sys ? { useWorkConnectionUrl: true } : {}),
    authenticationType: "none",
    username_password: { username: "", password: "" },
    token: "",
    nkey: "",
    credsFile: "",
  };
}

export function defaultFormValues(): FormValues {
  return {
    name: "",
    workConnection: defaultSide(false),
    sysConnectionAvailable: false,
    sysConnection: defaultSide(true),
    stream_settings: {
      realtime_mode_disabled: false,
      message_transformation_settings: { command: "", dir: "", transform_in_lists: false },
    },
    kv_settings: { key_listing_disabled: false },
  };
}

function sideFromDTO(d: ConnectionDetailsDTO | null | undefined, sys: boolean): SideValues {
  if (!d) return defaultSide(sys);
  return {
    contextConnection: d.context_connection === true,
    selectContextBy: d.context_name ? "contextName" : "file",
    contextName: d.context_name ?? "",
    contextFilePath: d.context_file_path ?? "",
    url: d.url ?? "",
    authenticationType: d.authentication_type || "none",
    username_password: { username: d.username_password?.username ?? "", password: "" },
    token: "",
    nkey: "",
    credsFile: d.creds_file_path ?? "",
    hasPassword: d.has_password === true,
    hasToken: d.has_token === true,
    hasNkey: d.has_nkey === true,
  };
}

export function formValuesFromDTO(c: ConnectionDTO): FormValues {
  const hasSys = !!c.sys_connection;
  const sys = sideFromDTO(c.sys_connection, true);
  sys.useWorkConnectionUrl = hasSys ? (c.sys_connection!.url ?? "") === (c.work_connection.url ?? "") : true;
  return {
    name: c.name ?? "",
    workConnection: sideFromDTO(c.work_connection, false),
    sysConnectionAvailable: hasSys,
    sysConnection: sys,
    stream_settings: {
      realtime_mode_disabled: c.stream_settings?.realtime_mode_disabled ?? false,
      message_transformation_settings: {
        command: c.stream_settings?.message_transformation_settings?.command ?? "",
        dir: c.stream_settings?.message_transformation_settings?.dir ?? "",
        transform_in_lists: c.stream_settings?.message_transformation_settings?.transform_in_lists ?? false,
      },
    },
    kv_settings: { key_listing_disabled: c.kv_settings?.key_listing_disabled ?? false },
  };
}

function sideToWire(s: SideValues, url: string) {
  return {
    context_connection: s.contextConnection,
    context_name: s.contextName,
    context_file_path: s.contextFilePath,
    url,
    authentication_type: s.authenticationType,
    // An empty secret keeps the one the backend has stored.
    username_password: { username: s.username_password.username, password: s.username_password.password },
    token: s.token,
    nkey: s.nkey,
    creds_file_path: s.credsFile,
    valid: true,
  };
}

// Whether the side names its context by a file, which the backend must check.
export function usesContextFile(s: SideValues): boolean {
  return s.contextConnection && s.selectContextBy === "file" && s.contextFilePath.trim() !== "";
}

export function sysUsesWorkUrl(v: FormValues): boolean {
  return !!v.sysConnection.useWorkConnectionUrl && !v.workConnection.contextConnection;
}

export function toWire(v: FormValues, id?: string) {
  const sysUrl = sysUsesWorkUrl(v) ? v.workConnection.url : v.sysConnection.url;
  return {
    ...(id ? { id } : {}),
    name: v.name,
    work_connection: sideToWire(v.workConnection, v.workConnection.url),
    ...(v.sysConnectionAvailable ? { sys_connection: sideToWire(v.sysConnection, sysUrl) } : {}),
    stream_settings: v.stream_settings,
    kv_settings: v.kv_settings,
  };
}

export type FormTab = "general" | "streams" | "kv";

// The element id of each side field that can hold an error (after the side's prefix).
const SIDE_FIELD_ELEMENTS: Record<string, string> = {
  contextName: "context",
  contextFilePath: "context-file",
  url: "url",
  "username_password.username": "username",
  "username_password.password": "password",
  token: "token",
  nkey: "nkey",
  credsFile: "creds",
};

// Field paths in the order the form shows them.
const FIELD_ORDER = [
  "name",
  ...["workConnection", "sysConnection"].flatMap((side) => Object.keys(SIDE_FIELD_ELEMENTS).map((f) => `${side}.${f}`)),
];

function tabOf(path: string): FormTab {
  if (path.startsWith("stream_settings.")) return "streams";
  if (path.startsWith("kv_settings.")) return "kv";
  return "general";
}

function elementIdOf(path: string): string {
  const [side, ...rest] = path.split(".");
  if (side !== "workConnection" && side !== "sysConnection") return path;
  const field = rest.join(".");
  return `${side}-${SIDE_FIELD_ELEMENTS[field] ?? field}`;
}

// The first field, in the order the form shows them, that has an error: its tab
// and the id of its element.
export function firstErrorField(errors: object): { path: string; tab: FormTab; elementId: string } | undefined {
  const paths = errorPaths(errors);
  const rank = (p: string) => {
    const i = FIELD_ORDER.indexOf(p);
    return i < 0 ? FIELD_ORDER.length : i;
  };
  const path = paths.sort((a, b) => rank(a) - rank(b))[0];
  return path === undefined ? undefined : { path, tab: tabOf(path), elementId: elementIdOf(path) };
}

// Dotted paths of the entries with a message in a nested error object.
function errorPaths(errors: object, prefix = ""): string[] {
  return Object.entries(errors).flatMap(([key, value]) => {
    if (!value || typeof value !== "object") return [];
    const path = prefix + key;
    return "message" in value && typeof value.message === "string" ? [path] : errorPaths(value, `${path}.`);
  });
}

// Field path (as the form names its fields) to the first error of that field.
export type FormErrors = Record<string, string>;

const REQUIRED = "This field is required";
const blank = (s: string) => s.trim() === "";

type Issue = [field: string, message: string];

function sideIssues(s: SideValues, workUrlCovers: boolean): Issue[] {
  if (s.contextConnection) {
    if (s.selectContextBy === "contextName" && blank(s.contextName)) return [["contextName", REQUIRED]];
    if (s.selectContextBy === "file" && blank(s.contextFilePath)) return [["contextFilePath", REQUIRED]];
    return [];
  }
  const issues: Issue[] = [];
  if (!workUrlCovers && blank(s.url)) issues.push(["url", "URL is required when not using context connection"]);
  switch (s.authenticationType) {
    case "username_password":
      if (blank(s.username_password.username)) issues.push(["username_password.username", "Username is required"]);
      break;
    case "token":
      if (blank(s.token) && !s.hasToken) issues.push(["token", "Token is required"]);
      break;
    case "nkey":
      if (blank(s.nkey) && !s.hasNkey) issues.push(["nkey", "Nkey is required"]);
      break;
    case "credsFile":
      if (blank(s.credsFile)) issues.push(["credsFile", "Credentials file path is required"]);
      break;
  }
  return issues;
}

const sideSchema = z.object({
  contextConnection: z.boolean(),
  selectContextBy: z.enum(["contextName", "file"]),
  contextName: z.string(),
  contextFilePath: z.string().max(CONTEXT_FILE_MAX, `Must be at most ${CONTEXT_FILE_MAX} characters`),
  url: z.string(),
  useWorkConnectionUrl: z.boolean().optional(),
  authenticationType: z.enum(["none", "username_password", "credsFile", "token", "nkey"]),
  username_password: z.object({ username: z.string(), password: z.string() }),
  token: z.string(),
  nkey: z.string(),
  credsFile: z.string(),
  hasPassword: z.boolean().optional(),
  hasToken: z.boolean().optional(),
  hasNkey: z.boolean().optional(),
});

// The connection form's rules. The context file's own check runs against the
// backend and is not part of them.
export const connectionFormSchema = z
  .object({
    name: z.string().refine((n) => !blank(n), REQUIRED).pipe(z.string().max(NAME_MAX, `Must be at most ${NAME_MAX} characters`)),
    workConnection: sideSchema,
    sysConnectionAvailable: z.boolean(),
    sysConnection: sideSchema,
    stream_settings: z.object({
      realtime_mode_disabled: z.boolean(),
      message_transformation_settings: z.object({ command: z.string(), dir: z.string(), transform_in_lists: z.boolean() }),
    }),
    kv_settings: z.object({ key_listing_disabled: z.boolean() }),
  })
  .superRefine((v, ctx) => {
    const add = (side: string, [field, message]: Issue) => ctx.addIssue({ code: "custom", path: [side, ...field.split(".")], message });
    for (const issue of sideIssues(v.workConnection, false)) add("workConnection", issue);
    if (!v.sysConnectionAvailable) return;
    for (const issue of sideIssues(v.sysConnection, sysUsesWorkUrl(v))) add("sysConnection", issue);
  }) satisfies z.ZodType<FormValues>;

export function validate(v: FormValues): FormErrors {
  const result = connectionFormSchema.safeParse(v);
  const errors: FormErrors = {};
  for (const issue of result.error?.issues ?? []) {
    const path = issue.path.join(".");
    errors[path] ??= issue.message;
  }
  return errors;
}

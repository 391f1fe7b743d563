import type { AuthenticationType, ConnectionDetailsDTO, ConnectionDTO } from "./types";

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

export type FormErrors = Record<string, string>;

const REQUIRED = "This field is required";

function validateSide(s: SideValues, prefix: string, errors: FormErrors, workUrlCovers: boolean) {
  if (s.contextConnection) {
    if (s.selectContextBy === "contextName" && !s.contextName.trim()) errors[`${prefix}.contextName`] = REQUIRED;
    if (s.selectContextBy === "file" && !s.contextFilePath.trim()) errors[`${prefix}.contextFilePath`] = REQUIRED;
    return;
  }
  if (!workUrlCovers && !s.url.trim()) errors[`${prefix}.url`] = "URL is required when not using context connection";
  switch (s.authenticationType) {
    case "username_password":
      if (!s.username_password.username.trim()) errors[`${prefix}.username`] = "Username is required";
      break;
    case "token":
      if (!s.token.trim() && !s.hasToken) errors[`${prefix}.token`] = "Token is required";
      break;
    case "nkey":
      if (!s.nkey.trim() && !s.hasNkey) errors[`${prefix}.nkey`] = "Nkey is required";
      break;
    case "credsFile":
      if (!s.credsFile.trim()) errors[`${prefix}.credsFile`] = "Credentials file path is required";
      break;
  }
}

export function validate(v: FormValues): FormErrors {
  const errors: FormErrors = {};
  if (!v.name.trim()) errors.name = REQUIRED;
  else if (v.name.length > NAME_MAX) errors.name = `Must be at most ${NAME_MAX} characters`;
  validateSide(v.workConnection, "workConnection", errors, false);
  if (v.sysConnectionAvailable) validateSide(v.sysConnection, "sysConnection", errors, sysUsesWorkUrl(v));
  return errors;
}

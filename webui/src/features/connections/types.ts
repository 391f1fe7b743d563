export type AuthenticationType = "none" | "username_password" | "credsFile" | "token" | "nkey";

export interface NatsContextDTO {
  name: string;
  path: string;
  description?: string;
  url?: string;
  domain?: string;
  valid: boolean;
  validation_error?: string;
}

export interface ConnectionDetailsDTO {
  context_connection?: boolean;
  context_name?: string;
  context_file_path?: string;
  loaded_context_details?: NatsContextDTO;
  valid?: boolean;
  non_valid_reason?: string;
  authentication_type?: AuthenticationType;
  url?: string;
  username_password?: { username?: string; password?: string };
  token?: string;
  nkey?: string;
  creds_file_path?: string;
  has_password?: boolean;
  has_token?: boolean;
  has_nkey?: boolean;
}

export interface StreamSettingsDTO {
  realtime_mode_disabled: boolean;
  message_transformation_settings: { dir: string; command: string; transform_in_lists: boolean };
}

export interface ConnectionDTO {
  id: string;
  name: string;
  valid: boolean;
  work_connection: ConnectionDetailsDTO;
  sys_connection?: ConnectionDetailsDTO | null;
  stream_settings?: StreamSettingsDTO;
  kv_settings?: { key_listing_disabled: boolean };
}

export type ConnectionStatus =
  | "CONNECTED"
  | "DISCONNECTED"
  | "CLOSED"
  | "RECONNECTING"
  | "CONNECTING"
  | "DRAINING_SUBS"
  | "DRAINING_PUBS";

export interface ActiveConnectionDetailsDTO {
  status: ConnectionStatus;
  disconnect_error?: string;
  rtt?: number;
  discovered_servers?: string[] | null;
  connected_url_redacted?: string;
  connected_cluster_name?: string;
  connected_server_name?: string;
  connected_server_id?: string;
  connected_server_version?: string;
  jetstream_enabled?: boolean | null;
}

export interface ConnectResultDTO {
  id: string;
  success: boolean;
  general_error?: string;
  work_connected: boolean;
  work_connection_error?: string;
  has_sys: boolean;
  sys_connected: boolean;
  sys_connection_error?: string;
}

export interface ConnectionStatusDetailsDTO {
  connection_id: string;
  work_status?: ActiveConnectionDetailsDTO | null;
  sys_status?: ActiveConnectionDetailsDTO | null;
  initial_connect_in_progress?: boolean;
  connect_result?: ConnectResultDTO;
}

export const AUTH_LABELS: Record<AuthenticationType, string> = {
  username_password: "Username/PW",
  token: "Token",
  nkey: "NKey",
  credsFile: "Creds File",
  none: "No Auth",
};

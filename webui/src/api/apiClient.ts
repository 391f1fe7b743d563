import { getServerSettings, type ServerSettings } from "@/shell/bridge";
import { parseJson, stringifyJson } from "@/lib/json";

// A failed request. `data` holds the parsed answer body (JSON when it parses,
// else the text) so callers can show the backend's own error texts.
export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly data: unknown,
    message: string,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

export interface ApiResponse<T> {
  status: number;
  data: T;
  headers?: Headers;
}

export interface RequestOptions {
  signal?: AbortSignal;
  // The request goes on when the page goes away (fetch keepalive): a write of
  // the user's change.
  keepalive?: boolean;
}

// Requests that outlive the page may carry at most 64 KiB of body in all while
// on their way; a write beyond that goes as an ordinary request, which the end
// of the page may cut short.
const KEEPALIVE_BODY_BUDGET = 64 * 1024;
let keepaliveBodyBytes = 0;

export class ApiClient {
  readonly baseUrl: string;

  constructor(private readonly settings: ServerSettings) {
    this.baseUrl = `http://localhost:${settings.port}`;
  }

  get appLogDir(): string | undefined {
    return this.settings.app_log_dir;
  }

  // WebSocket address of a route. Browsers cannot set headers on sockets, so the
  // API token travels as the `token` query parameter.
  wsUrl(path: string): string {
    const url = new URL(path, this.baseUrl.replace(/^http/, "ws"));
    if (this.settings.token) url.searchParams.set("token", this.settings.token);
    return url.toString();
  }

  async request<T = unknown>(method: string, path: string, body?: unknown, { signal, keepalive = false }: RequestOptions = {}): Promise<ApiResponse<T>> {
    const headers: Record<string, string> = {};
    if (this.settings.token) headers["Authorization"] = `Bearer ${this.settings.token}`;
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const bodyText = body === undefined ? undefined : stringifyJson(body);
    const bodyBytes = keepalive ? new TextEncoder().encode(bodyText ?? "").length : 0;
    const kept = keepalive && keepaliveBodyBytes + bodyBytes <= KEEPALIVE_BODY_BUDGET;
    if (kept) keepaliveBodyBytes += bodyBytes;
    let res: Response;
    try {
      res = await fetch(this.baseUrl + path, { method, headers, body: bodyText, cache: "no-store", signal, keepalive: kept });
    } finally {
      if (kept) keepaliveBodyBytes -= bodyBytes;
    }
    const text = await res.text();
    let data: unknown = text;
    if (text !== "") {
      try {
        data = parseJson(text);
      } catch {
        data = text;
      }
    } else {
      data = undefined;
    }
    if (!res.ok) throw new ApiError(res.status, data, errorText(data) ?? `request failed with status ${res.status}`);
    return { status: res.status, data: data as T, headers: res.headers };
  }

  get<T = unknown>(path: string, signal?: AbortSignal) {
    return this.request<T>("GET", path, undefined, { signal });
  }
  put<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    return this.request<T>("PUT", path, body, options);
  }
  post<T = unknown>(path: string, body?: unknown) {
    return this.request<T>("POST", path, body);
  }
  delete<T = unknown>(path: string) {
    return this.request<T>("DELETE", path);
  }
}

function errorText(data: unknown): string | undefined {
  if (data && typeof data === "object" && "error" in data && typeof (data as { error: unknown }).error === "string") {
    return (data as { error: string }).error;
  }
  if (typeof data === "string" && data.trim() !== "") return data.trim();
  return undefined;
}

// What the backend answers while a connection's server is out of reach, as
// (part of) the text of a technical error or of a plain-text failure. The
// error body has no code that tells this failure from others: its `type` is
// TECHNICAL_ERROR for every failure of the server side.
export const NOT_CONNECTED_TEXT = "not connected: the connection to the NATS server is down";

// The failure's text where the backend writes one a server-side failure
// can carry: the `error` of a technical error body, or a plain-text body.
// A validation error body only quotes the input.
function technicalErrorText(data: unknown): string | undefined {
  if (typeof data === "string") return data;
  if (data && typeof data === "object") {
    const body = data as { type?: unknown; error?: unknown };
    if (body.type === "TECHNICAL_ERROR" && typeof body.error === "string") return body.error;
  }
  return undefined;
}

// A failure because the connection is down: asking again before it is back
// would fail the same way.
export function isNotConnectedError(err: unknown): boolean {
  if (!(err instanceof ApiError)) return false;
  return technicalErrorText(err.data)?.includes(NOT_CONNECTED_TEXT) ?? false;
}

// A request that got no answer: the backend was not there to take it, or went
// away before it answered. fetch fails with a TypeError then, and only then.
export function isBackendUnreached(err: unknown): boolean {
  return err instanceof TypeError;
}

// The `error` field of a backend error body, else the fallback text of the caller.
export function errorMessage(err: unknown, fallback: string): string {
  if (err instanceof ApiError) {
    const d = err.data;
    if (d && typeof d === "object" && typeof (d as { error?: unknown }).error === "string") {
      return (d as { error: string }).error;
    }
  }
  return fallback;
}

let clientPromise: Promise<ApiClient> | undefined;

// The one client of the page, created on first use from the shell's settings.
export function apiClient(): Promise<ApiClient> {
  if (!clientPromise) {
    clientPromise = getServerSettings().then((s) => new ApiClient(s));
    clientPromise.catch(() => {
      clientPromise = undefined;
    });
  }
  return clientPromise;
}

export const encode = encodeURIComponent;

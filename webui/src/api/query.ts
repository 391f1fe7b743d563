import type { UseQueryOptions } from "@tanstack/react-query";
import { encode } from "./apiClient";

// Options a caller may set on a data hook (the key and the request stay the hook's).
export type QueryOpts<T> = Omit<UseQueryOptions<T, Error, T, readonly unknown[]>, "queryKey" | "queryFn">;

// The query text of list parameters; unset values are left out.
export function queryString(params: Record<string, string | number | bigint | boolean | undefined | string[]>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) {
    if (v === undefined || v === "") continue;
    if (Array.isArray(v)) v.forEach((x) => q.append(k, x));
    else q.set(k, String(v));
  }
  const s = q.toString();
  return s ? `?${s}` : "";
}

export const connectionPath = (id: string) => `/api/connections/${encode(id)}`;

import { api } from "@/api/api";
import { ApiError, encode } from "@/api/apiClient";
import { connectionPath } from "@/api/hooks/query";

const storePath = (id: string, bucket: string) => `${connectionPath(id)}/object_stores/${encode(bucket)}`;

export const sealStore = (id: string, bucket: string) => api.put(`${storePath(id, bucket)}/seal`);
export const deleteStore = (id: string, bucket: string) => api.delete(storePath(id, bucket));

export type TransferStart = { ok: true } | { ok: false; conflicts: number } | { ok: false; error: string };

// Starts a transfer; a 400 answer lists what it would overwrite.
async function start(path: string, body: unknown): Promise<TransferStart> {
  try {
    await api.put(path, body);
    return { ok: true };
  } catch (e) {
    if (e instanceof ApiError && e.status === 400) {
      const items = (e.data as { affected_items?: unknown[] } | undefined)?.affected_items;
      if (Array.isArray(items)) return { ok: false, conflicts: items.length };
    }
    const data = e instanceof ApiError ? (e.data as { error?: string } | undefined) : undefined;
    return { ok: false, error: data?.error ?? "Unknown error" };
  }
}

export const startUpload = (id: string, bucket: string, paths: string[], confirm: boolean) =>
  start(`${storePath(id, bucket)}/upload?confirm=${confirm}`, { abs_filepaths: paths });

export const startDownload = (id: string, bucket: string, dir: string, objects: string[], confirm: boolean) =>
  start(`${storePath(id, bucket)}/download?confirm=${confirm}`, { abs_dir: dir, objects });

export const deleteObject = (id: string, bucket: string, name: string) =>
  api.delete(`${storePath(id, bucket)}/objects?objectName=${encode(name)}`);

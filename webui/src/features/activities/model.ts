// The activity list of the current connection as the activities socket keeps it.

export type ActivityResult = "SUCCESS" | "FAIL" | "ABORT";

export interface ActivityStatusDTO {
  id: string;
  type: string;
  tab_id?: string;
  title: string;
  subtitle?: string;
  result?: ActivityResult;
  failed_short_message?: string;
  failed_long_message?: string;
  success_toast_message?: string;
  started_at?: string;
  stopped_at?: string;
  has_progress?: boolean;
  progress?: number;
}

export interface ActivitiesUpdate {
  type: "FULL" | "DIFF";
  activities?: ActivityStatusDTO[] | null;
}

// Aborted entries stay only for object transfers.
export const TRANSFER_TYPES = new Set(["OBJECT_STORE_PUT_OBJECTS", "OBJECT_STORE_GET_OBJECTS"]);
export const WATCH_CHILD_ROUTES: Record<string, string> = { KV_WATCH: "watch", SERVER_STATS_WATCH: "top" };

export function applyUpdate(list: ActivityStatusDTO[], update: ActivitiesUpdate): ActivityStatusDTO[] {
  const incoming = update.activities ?? [];
  if (update.type === "FULL") return incoming.filter((a) => a.result !== "ABORT" || TRANSFER_TYPES.has(a.type));
  let next = [...list];
  for (const a of incoming) {
    const index = next.findIndex((x) => x.id === a.id);
    if (a.result === "ABORT" && !TRANSFER_TYPES.has(a.type)) {
      if (index >= 0) next = next.filter((x) => x.id !== a.id);
      continue;
    }
    if (index >= 0) next[index] = a;
    else next = [a, ...next];
  }
  return next;
}

export const isRunning = (a: ActivityStatusDTO) => !a.result;

export function runningTabIds(list: ActivityStatusDTO[]): Set<string> {
  return new Set(list.filter((a) => isRunning(a) && a.tab_id).map((a) => a.tab_id!));
}

export const clearFinished = (list: ActivityStatusDTO[]) => list.filter(isRunning);

export function runningText(count: number): string {
  return `${count} running ${count === 1 ? "activity" : "activities"}`;
}

// The second line of a row.
export function statusLine(a: ActivityStatusDTO): string {
  switch (a.result) {
    case undefined:
      return a.subtitle ?? "";
    case "ABORT":
      return "Aborted";
    case "SUCCESS":
      return a.success_toast_message ?? "";
    case "FAIL":
      return a.failed_short_message ?? "";
  }
}

// Runs over a backend socket that announces a total and then reports one result
// per item: follower removal and the consumers' bulk pause and resume.

export interface ItemResult {
  id: string;
  name: string;
  success: boolean;
  durationMs: number;
  error?: string;
  // Said of an item that succeeded but left something short.
  warning?: string;
}

export interface RunState {
  total: number | undefined;
  results: ItemResult[];
}

export const EMPTY_RUN: RunState = { total: undefined, results: [] };

// Where a socket's frames keep the total and the item's name.
export interface FrameKeys {
  total: "totalPeers" | "totalConsumers";
  name: "peerName" | "consumerName";
}

const textOf = (value: unknown) => (typeof value === "string" && value ? value : undefined);

// `info` sets the total and clears earlier results; each `result` goes on top;
// other frames change nothing.
export function applyFrame(run: RunState, frame: Record<string, unknown>, keys: FrameKeys): RunState {
  if (frame.type === "info") return { total: Number(frame[keys.total] ?? 0), results: [] };
  if (frame.type !== "result") return run;
  const name = String(frame[keys.name] ?? "");
  const result: ItemResult = {
    id: typeof frame.id === "string" ? frame.id : `${name}-${run.results.length}`,
    name,
    success: frame.success === true,
    durationMs: Number(frame.durationMs ?? 0),
    error: textOf(frame.error),
    warning: textOf(frame.warning),
  };
  return { ...run, results: [result, ...run.results] };
}

export const isFinished = (run: RunState) => run.total !== undefined && run.results.length >= run.total;

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export interface CompletionTexts {
  title: string;
  // Said when there was nothing to do.
  nothing: string;
  noun: string;
  // "removed successfully", "paused successfully", ...
  done: string;
}

export interface CompletionToast {
  title: string;
  description: string;
  variant: "success" | "destructive";
}

export function completionToast(run: RunState, t: CompletionTexts): CompletionToast {
  if (!run.total) return { title: t.title, description: t.nothing, variant: "success" };
  const ok = run.results.filter((r) => r.success).length;
  const failed = run.results.length - ok;
  let description = `${plural(ok, t.noun)} ${t.done}`;
  if (failed > 0) description += `, ${plural(failed, "error")}`;
  // The newest warning tells how things stand now.
  const warning = run.results.find((r) => r.warning)?.warning;
  if (warning) description += `; ${warning}`;
  return { title: t.title, description, variant: ok > 0 ? "success" : "destructive" };
}

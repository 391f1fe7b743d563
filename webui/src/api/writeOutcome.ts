import { UNREACHED } from "@/lib/pendingWrites";
import { isBackendUnreached } from "./apiClient";

// How the write of a user's change ended: stored, not stored (the backend
// refused it, or a newer write took its place), or UNREACHED: the backend was
// not there to take it, and `writeInTurn` sends it again once it is.
export type WriteOutcome = "stored" | "not stored" | typeof UNREACHED;

// The outcome of `request`, sent with `signal` by `writeInTurn`; a refusal is
// logged with `what`.
export async function writeOutcome(request: Promise<unknown>, signal: AbortSignal, what: string): Promise<WriteOutcome> {
  try {
    await request;
    return "stored";
  } catch (e) {
    if (signal.aborted) return "not stored";
    if (isBackendUnreached(e)) return UNREACHED;
    console.error(what, e);
    return "not stored";
  }
}

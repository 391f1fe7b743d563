import { ApiError, isNotConnectedError } from "./apiClient";

// True when the backend answered that what was asked for does not exist (a
// stream, bucket, store, key or consumer that was deleted, say). Asking again
// cannot change that answer.
export function isMissing(error: unknown): boolean {
  if (!(error instanceof ApiError)) return false;
  return error.status === 404 || /\bnot found\b/i.test(error.message);
}

// A query's retry option: up to `times` more attempts, none for something
// that does not exist, and none while the connection is down (its pages are
// fetched again once it is back).
export const retryUnlessFinal =
  (times: number) =>
  (failureCount: number, error: Error): boolean =>
    failureCount < times && !isMissing(error) && !isNotConnectedError(error);

import type { UseQueryResult } from "@tanstack/react-query";

// Whether a query shows a cached answer while it fetches the server's current
// one for the first time since it was mounted. A form must not take its first
// values from that copy: it may predate a save that just happened, and the
// form would send that old state back.
export function showsCopyBeingRefreshed(query: Pick<UseQueryResult, "data" | "isFetching" | "isFetchedAfterMount">): boolean {
  return query.data !== undefined && query.isFetching && !query.isFetchedAfterMount;
}

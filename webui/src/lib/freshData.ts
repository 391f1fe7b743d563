import type { UseQueryResult } from "@tanstack/react-query";
import { useState } from "react";

type FetchState<T> = Pick<UseQueryResult<T>, "data" | "isFetching" | "isFetchedAfterMount">;

// Whether a query shows a cached answer while it fetches the server's current
// one for the first time since it was mounted. A form must not take its first
// values from that copy: it may predate a save that just happened, and the
// form would send that old state back.
export function showsCopyBeingRefreshed(query: Pick<UseQueryResult, "data" | "isFetching" | "isFetchedAfterMount">): boolean {
  return query.data !== undefined && query.isFetching && !query.isFetchedAfterMount;
}

// The answer a form starts from: none while the query has nothing fetched since
// the form opened, is fetching, or while a save of the same record is on its way
// (what it stores is what the form must show); then the first answer that came
// after all that, kept whatever later fetches bring, so that they never reset
// what the user is typing. The query should fetch on mount (`refetchOnMount:
// "always"` where its answers are otherwise kept).
export function useFreshStart<T>(query: FetchState<T>, saving = false): T | undefined {
  const [start, setStart] = useState<T | undefined>(undefined);
  const fresh = query.data !== undefined && query.isFetchedAfterMount && !query.isFetching && !saving;
  if (start === undefined && fresh) {
    setStart(query.data);
    return query.data;
  }
  return start;
}

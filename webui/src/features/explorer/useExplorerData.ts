import type { UseQueryResult } from "@tanstack/react-query";
import { useAtomValue } from "jotai";
import { useEffect, useMemo, useState } from "react";
import { useClearConnectionCache } from "@/api/cache";
import { useServiceNames } from "@/features/microservices";
import { pageItems, type Page } from "@/api/types";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { kvEntry, objectStoreEntry, serviceEntry, streamEntry, type ExplorerEntry, type SectionKey, type SectionState } from "./model";
import { useKvBuckets } from "@/features/kv";
import { useObjectStores } from "@/features/objectStore";
import { useStreams } from "@/features/streams";

export const EXPLORER_LIMIT = 2500;
export const REFRESH_SPIN_TAIL_MS = 300;

// A section keeps its identity while its query's state stays the same, so the
// rows are rebuilt only when a list changes.
function useSection<T>(q: UseQueryResult<Page<T>>, toEntry: (item: T) => ExplorerEntry): SectionState {
  const { data, isFetching, isError, isSuccess } = q;
  return useMemo(() => {
    const { items, total } = pageItems(data);
    return { entries: items.map(toEntry), total, loading: isFetching, error: isError, loaded: isSuccess };
  }, [data, isFetching, isError, isSuccess, toEntry]);
}

// The four lists of the explorer (at most 2500 entries each, none polled); the
// three of JetStream objects only while JetStream is enabled.
export function useExplorerSections(connectionID: string | undefined, search: string): Record<SectionKey, SectionState> {
  const js = useAtomValue(jetStreamEnabledAtom) === true;
  const streams = useStreams(connectionID, { search, limit: EXPLORER_LIMIT }, { refetchInterval: false, refetchOnWindowFocus: false });
  const kvs = useKvBuckets(connectionID, { search, limit: EXPLORER_LIMIT, disableCache: true, fuzzyMatch: true });
  const stores = useObjectStores(connectionID, { search, limit: EXPLORER_LIMIT, disableCache: true }, { enabled: js });
  // Micro services need no JetStream: they are listed whatever it says.
  const services = useServiceNames(connectionID, { search, limit: EXPLORER_LIMIT, ...(search ? { fuzzyMatch: true } : {}) });
  const streamSection = useSection(streams, streamEntry);
  const kvSection = useSection(kvs, kvEntry);
  const storeSection = useSection(stores, objectStoreEntry);
  const serviceSection = useSection(services, serviceEntry);
  return useMemo(
    () => ({ streams: streamSection, kvs: kvSection, objectstores: storeSection, microservices: serviceSection }),
    [streamSection, kvSection, storeSection, serviceSection],
  );
}

// Clears the backend's cache of the connection and refetches the lists; spins
// while that or any list request runs and 300 ms after.
export function useExplorerRefresh(connectionID: string | undefined, listsFetching: boolean) {
  const clear = useClearConnectionCache(connectionID);
  const busy = clear.isPending || listsFetching;
  const [tail, setTail] = useState(false);
  const [wasBusy, setWasBusy] = useState(busy);
  if (busy !== wasBusy) {
    setWasBusy(busy);
    if (!busy) setTail(true);
  }
  useEffect(() => {
    if (!tail) return;
    const t = setTimeout(() => setTail(false), REFRESH_SPIN_TAIL_MS);
    return () => clearTimeout(t);
  }, [tail]);
  return { refresh: () => connectionID && clear.mutate(), spinning: busy || tail };
}

import { useQuery } from "@tanstack/react-query";
import Fuse from "fuse.js";
import { useAtom, useAtomValue } from "jotai";
import { useEffect, useMemo, useState } from "react";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { useServiceNames } from "@/features/microservices";
import { connectionKeys } from "@/api/queryKeys";
import { pageItems, type ServerDTO } from "@/api/types";
import { IconBox, IconCog, IconDatabase, IconLayout, IconServer, IconStream, IconUser } from "@/components/icons";
import { Palette } from "@/components/Palette";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { useOpenTabRequest } from "@/workspace/useOpenTabRequest";
import { currentConnectionIDAtom, jetStreamEnabledAtom, sysConnectionConfiguredAtom } from "@/state/atoms";
import { contentItems, type ContentItem } from "./contentItems";
import { contentPaletteOpenAtom } from "./state";
import { useKvBuckets } from "@/features/kv";
import { useObjectStores } from "@/features/objectStore";
import { useStreams } from "@/features/streams";

const SEARCH_DEBOUNCE_MS = 300;
const LIST_LIMIT = 100;
const ICONS: Record<ContentItem["icon"], typeof IconBox> = {
  dashboard: IconLayout,
  servers: IconServer,
  server: IconServer,
  account: IconUser,
  stream: IconStream,
  kv: IconDatabase,
  objectstore: IconBox,
  service: IconCog,
};

function useServerNames(id: string | undefined, search: string, enabled: boolean) {
  return useQuery({
    queryKey: [...connectionKeys.servers(id ?? "", { disableCache: false }), { search }],
    queryFn: async ({ signal }) =>
      (await api.get<ServerDTO[]>(`/api/connections/${encode(id!)}/servers?fuzzyMatch=true&search=${encode(search)}`, signal)) ?? [],
    enabled: !!id && enabled,
  });
}

// Opens any page or object of the connection by name (Command-or-Control+P).
export function ContentPalette() {
  const [open, setOpen] = useAtom(contentPaletteOpenAtom);
  const id = useAtomValue(currentConnectionIDAtom);
  const js = useAtomValue(jetStreamEnabledAtom) === true;
  const sys = useAtomValue(sysConnectionConfiguredAtom) === true;
  const [text, setText] = useState("");
  const [debounced, setDebounced] = useState("");
  // Each opening starts from an empty search.
  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    if (open) {
      setText("");
      setDebounced("");
    }
  }
  const settleSearch = useDebouncedCallback(setDebounced, SEARCH_DEBOUNCE_MS);
  useEffect(() => settleSearch(text), [text, settleSearch]);
  const on = open && !!id;
  const streams = useStreams(id, { search: debounced, fuzzyMatch: true }, { enabled: on });
  const kvs = useKvBuckets(id, { search: debounced, limit: LIST_LIMIT, fuzzyMatch: true }, { enabled: on });
  const stores = useObjectStores(id, { search: debounced, limit: LIST_LIMIT, fuzzyMatch: true }, { enabled: on && js });
  // Micro services are core NATS: found with or without JetStream.
  const services = useServiceNames(id, { search: debounced, limit: LIST_LIMIT, fuzzyMatch: true }, { enabled: on });
  const servers = useServerNames(id, debounced, on && sys);
  const openTab = useOpenTabRequest();

  const all = useMemo(
    () =>
      contentItems({
        streams: pageItems(streams.data).items.map((s) => s.config.name),
        kvs: pageItems(kvs.data).items.map((s) => s.config.name),
        objectStores: pageItems(stores.data).items.map((s) => s.bucket),
        services: pageItems(services.data).items,
        servers: (servers.data ?? []).map((s) => ({ id: s.info?.id ?? "", name: s.info?.name ?? "" })),
      }),
    [streams.data, kvs.data, stores.data, services.data, servers.data],
  );
  const loading = [streams, kvs, stores, services, servers].some((q) => q.isLoading);
  const searching = text !== debounced || loading;
  const shown = useMemo(() => {
    if (!debounced.trim()) return all;
    return new Fuse(all, { keys: ["search"], threshold: 0.3 }).search(debounced).map((r) => r.item);
  }, [all, debounced]);

  return (
    <>
      <Palette
        open={open}
        onOpenChange={setOpen}
        title="Content Palette"
        text={text}
        onTextChange={setText}
        placeholder="Search content..."
        searching={searching}
        empty="No results found"
        testId="content-palette"
        items={shown.map((item) => {
          const Icon = ICONS[item.icon];
          return { id: item.id, group: item.group, label: item.label, icon: <Icon className="text-muted" />, run: () => openTab(item.request) };
        })}
      />
    </>
  );
}

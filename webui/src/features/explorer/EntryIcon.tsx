import { IconBox, IconCog, IconDatabase, IconLayout, IconLock, IconMirror, IconServer, IconStream, IconUser } from "@/components/icons";
import type { EntryIcon as Kind } from "./model";

const ICONS: Record<Kind, typeof IconBox> = {
  dashboard: IconLayout,
  servers: IconServer,
  account: IconUser,
  stream: IconStream,
  mirror: IconMirror,
  sealed: IconLock,
  kv: IconDatabase,
  kvMirror: IconMirror,
  objectstore: IconBox,
  service: IconCog,
};

export function EntryIcon({ kind }: { kind?: Kind }) {
  if (!kind) return null;
  const Icon = ICONS[kind];
  return <Icon width={14} height={14} className="shrink-0 text-muted" aria-hidden />;
}

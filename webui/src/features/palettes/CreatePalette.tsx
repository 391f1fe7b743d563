import { useAtom, useAtomValue } from "jotai";
import { useState } from "react";
import { IconDatabase, IconStream } from "@/components/icons";
import { Palette } from "@/components/Palette";
import { useOpenTabRequest } from "@/workspace/useOpenTabRequest";
import { jetStreamEnabledAtom } from "@/state/atoms";
import { createPaletteOpenAtom } from "./state";

const OPTIONS = [
  { id: "stream", label: "Stream", search: "Create Stream", icon: <IconStream />, route: "stream-form", tab: "Create Stream" },
  { id: "kv", label: "KV Bucket", search: "Create KV Bucket", icon: <IconDatabase />, route: "kv-form", tab: "Create KV Bucket" },
];

// Create a stream or a bucket (Command-or-Control+Shift+C), only with JetStream.
export function CreatePalette() {
  const [open, setOpen] = useAtom(createPaletteOpenAtom);
  const js = useAtomValue(jetStreamEnabledAtom) === true;
  const [text, setText] = useState("");
  // Each opening starts from an empty search.
  const [shownOpen, setShownOpen] = useState(open);
  if (shownOpen !== open) {
    setShownOpen(open);
    if (open) setText("");
  }
  const openTab = useOpenTabRequest();
  if (!js) return null;
  const q = text.trim().toLowerCase();
  const shown = OPTIONS.filter((o) => o.search.toLowerCase().includes(q));
  return (
    <>
      <Palette
        open={open}
        onOpenChange={setOpen}
        title="Create Palette"
        text={text}
        onTextChange={setText}
        placeholder="Search create options..."
        empty="No create options found"
        testId="create-palette"
        items={shown.map((o) => ({
          id: o.id,
          group: "Create",
          label: o.label,
          icon: o.icon,
          run: () => openTab({ route: o.route, routeInstanceId: "new", label: o.tab, activeChildRoute: { route: "create" } }),
        }))}
      />
    </>
  );
}

import Fuse from "fuse.js";
import { useMemo, useState, type ReactNode } from "react";
import { Palette, type PaletteItem } from "./Palette";
import { Kbd } from "./ui";

export interface Command {
  id: string;
  group: string;
  label: string;
  shortcut?: string;
  run: () => void;
}

// A searchable command list in a dialog, announced as "Command Menu". Closing
// it forgets the search.
export function CommandDialog({ open, onOpenChange, commands, placeholder = "Type a command or search...", empty = "No results found." }: {
  open: boolean;
  onOpenChange: (o: boolean) => void;
  commands: Command[];
  placeholder?: string;
  empty?: ReactNode;
}) {
  const [text, setText] = useState("");
  const fuse = useMemo(() => new Fuse(commands, { keys: ["label", "group"], threshold: 0.4 }), [commands]);
  const shown = text.trim() ? fuse.search(text).map((r) => r.item) : commands;
  const items: PaletteItem[] = shown.map((c) => ({ id: c.id, group: c.group, label: c.label, hint: c.shortcut && <Kbd>{c.shortcut}</Kbd>, run: c.run }));
  const openChange = (o: boolean) => {
    onOpenChange(o);
    if (!o) setText("");
  };
  return <Palette open={open} onOpenChange={openChange} title="Command Menu" text={text} onTextChange={setText} placeholder={placeholder} items={items} empty={empty} />;
}

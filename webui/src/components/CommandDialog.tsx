import * as D from "@radix-ui/react-dialog";
import Fuse from "fuse.js";
import { useMemo, useState, type ReactNode } from "react";
import { Kbd, cn } from "./ui";

export interface Command {
  id: string;
  group: string;
  label: string;
  shortcut?: string;
  run: () => void;
}

// A searchable command list in a dialog, announced as "Command Menu".
export function CommandDialog({ open, onOpenChange, commands, placeholder = "Type a command or search...", empty = "No results found." }: {
  open: boolean;
  onOpenChange: (o: boolean) => void;
  commands: Command[];
  placeholder?: string;
  empty?: ReactNode;
}) {
  const [text, setText] = useState("");
  const [index, setIndex] = useState(0);
  const fuse = useMemo(() => new Fuse(commands, { keys: ["label", "group"], threshold: 0.4 }), [commands]);
  const shown = text.trim() ? fuse.search(text).map((r) => r.item) : commands;
  const groups = [...new Set(shown.map((c) => c.group))];
  const run = (c: Command | undefined) => {
    if (!c) return;
    onOpenChange(false);
    setText("");
    c.run();
  };
  return (
    <D.Root open={open} onOpenChange={(o) => { onOpenChange(o); if (!o) setText(""); }}>
      <D.Portal>
        <D.Overlay className="fixed inset-0 z-40 bg-black/50 backdrop-blur-sm" />
        <D.Content
          aria-label="Command Menu"
          aria-describedby={undefined}
          className="fixed left-1/2 top-[20vh] z-50 w-[36rem] max-w-[95vw] -translate-x-1/2 overflow-hidden rounded-xl border border-border bg-panel shadow-2xl"
        >
          <D.Title className="sr-only">Command Menu</D.Title>
          <input
            autoFocus
            value={text}
            placeholder={placeholder}
            onChange={(e) => {
              setText(e.target.value);
              setIndex(0);
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") setIndex((i) => Math.min(i + 1, shown.length - 1));
              else if (e.key === "ArrowUp") setIndex((i) => Math.max(i - 1, 0));
              else if (e.key === "Enter") run(shown[index]);
              else return;
              e.preventDefault();
            }}
            className="h-12 w-full border-b border-border bg-transparent px-4 text-sm outline-none placeholder:text-muted"
          />
          <div role="listbox" className="max-h-[300px] overflow-y-auto p-1">
            {shown.length === 0 && <div className="py-6 text-center text-sm text-muted">{empty}</div>}
            {groups.map((g, gi) => (
              <div key={g} role="group">
                {gi > 0 && <div className="my-1 h-px bg-border" />}
                <div className="px-2 py-1.5 text-xs font-medium text-muted">{g}</div>
                {shown
                  .filter((c) => c.group === g)
                  .map((c) => (
                    <button
                      key={c.id}
                      role="option"
                      aria-selected={shown[index] === c}
                      onMouseEnter={() => setIndex(shown.indexOf(c))}
                      onClick={() => run(c)}
                      className={cn("flex w-full items-center justify-between rounded-md px-2 py-1.5 text-left text-sm", shown[index] === c && "bg-raised")}
                    >
                      {c.label}
                      {c.shortcut && <Kbd>{c.shortcut}</Kbd>}
                    </button>
                  ))}
              </div>
            ))}
          </div>
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

import * as D from "@radix-ui/react-dialog";
import { useState, type ReactNode } from "react";
import { Spinner, cn } from "./ui";

export interface PaletteItem {
  id: string;
  group: string;
  label: ReactNode;
  icon?: ReactNode;
  // Shown at the row's end, such as the item's shortcut.
  hint?: ReactNode;
  run: () => void;
}

// A searchable list of items in a dialog; the owner filters the items.
export function Palette({ open, onOpenChange, title, text, onTextChange, placeholder, items, empty, searching, testId }: {
  open: boolean;
  onOpenChange: (o: boolean) => void;
  title: string;
  text: string;
  onTextChange: (t: string) => void;
  placeholder: string;
  items: PaletteItem[];
  empty: ReactNode;
  searching?: boolean;
  testId?: string;
}) {
  const [index, setIndex] = useState(0);
  const groups = [...new Set(items.map((i) => i.group))];
  const ordered = groups.flatMap((g) => items.filter((i) => i.group === g));
  const current = Math.min(index, Math.max(ordered.length - 1, 0));
  const run = (item: PaletteItem | undefined) => {
    if (!item) return;
    onOpenChange(false);
    item.run();
  };
  return (
    <D.Root open={open} onOpenChange={onOpenChange}>
      <D.Portal>
        <D.Overlay className="fixed inset-0 z-40 bg-black/50 backdrop-blur-sm" />
        <D.Content
          aria-describedby={undefined}
          data-testid={testId}
          className="fixed left-1/2 top-[15vh] z-50 w-[36rem] max-w-[95vw] -translate-x-1/2 overflow-hidden rounded-xl border border-border bg-panel shadow-2xl"
        >
          <D.Title className="sr-only">{title}</D.Title>
          <input
            autoFocus
            value={text}
            placeholder={placeholder}
            aria-label={title}
            onChange={(e) => {
              onTextChange(e.target.value);
              setIndex(0);
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") setIndex(Math.min(current + 1, ordered.length - 1));
              else if (e.key === "ArrowUp") setIndex(Math.max(current - 1, 0));
              else if (e.key === "Enter") run(ordered[current]);
              else return;
              e.preventDefault();
            }}
            className="h-12 w-full border-b border-border bg-transparent px-4 text-sm outline-none placeholder:text-muted"
          />
          <div role="listbox" aria-label={title} className="max-h-[340px] overflow-y-auto p-1">
            {searching ? (
              <div className="flex items-center justify-center gap-2 py-6 text-sm text-muted">
                <Spinner /> Searching...
              </div>
            ) : ordered.length === 0 ? (
              <div className="py-6 text-center text-sm text-muted">{empty}</div>
            ) : (
              groups.map((g, gi) => (
                <div key={g} role="group" aria-label={g}>
                  {gi > 0 && <div className="my-1 h-px bg-border" />}
                  <div className="px-2 py-1.5 text-xs font-medium text-muted">{g}</div>
                  {ordered
                    .filter((i) => i.group === g)
                    .map((item) => (
                      <button
                        key={item.id}
                        type="button"
                        role="option"
                        aria-selected={ordered[current] === item}
                        onMouseEnter={() => setIndex(ordered.indexOf(item))}
                        onClick={() => run(item)}
                        className={cn("flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm", ordered[current] === item && "bg-raised")}
                      >
                        {item.icon}
                        <span className="truncate">{item.label}</span>
                        {item.hint && <span className="ml-auto">{item.hint}</span>}
                      </button>
                    ))}
                </div>
              ))
            )}
          </div>
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

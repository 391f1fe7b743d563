import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef } from "react";
import { toast } from "sonner";
import { Menu } from "@/components/ActionMenu";
import type { KeyActions } from "./KvKeyView";

// The listed keys, virtualised: check boxes for the bulk menu, a click selects one key.
export function KeyList({ keys, checked, onCheck, onSelect, selected, actions, readOnly }: {
  keys: string[];
  checked: string[];
  onCheck: (key: string) => void;
  onSelect: (key: string) => void;
  selected: string[];
  actions: KeyActions;
  readOnly: boolean;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const rows = useVirtualizer({ count: keys.length, getScrollElement: () => scroller.current, estimateSize: () => 26, overscan: 40 });
  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-auto" data-testid="kv-key-list">
      <div style={{ height: rows.getTotalSize(), position: "relative" }}>
        {rows.getVirtualItems().map((row) => {
          const key = keys[row.index];
          const isChecked = checked.includes(key);
          return (
            <div
              key={key}
              role="row"
              aria-selected={selected.includes(key)}
              data-testid="kv-key-row"
              className={`group absolute left-0 flex w-full items-center gap-2 px-2 text-sm hover:bg-raised ${selected.includes(key) ? "bg-raised" : ""}`}
              style={{ top: row.start, height: row.size }}
            >
              <input
                type="checkbox"
                aria-label={`Check ${key}`}
                className={isChecked ? "" : "invisible group-hover:visible"}
                checked={isChecked}
                onChange={() => onCheck(key)}
              />
              <button className="min-w-0 flex-1 truncate text-left font-mono" onClick={() => onSelect(key)}>
                {key}
              </button>
              <Menu
                label={`Actions of ${key}`}
                items={[
                  { label: "Edit", onSelect: () => actions.edit(key), disabled: readOnly },
                  { label: "Copy key", onSelect: () => void navigator.clipboard.writeText(key).then(() => toast.success("Copied key to clipboard", { duration: 1400 })) },
                  { label: "Delete", onSelect: () => actions.remove([key], "delete"), disabled: readOnly },
                  { label: "Purge", onSelect: () => actions.remove([key], "purge"), disabled: readOnly },
                ]}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}

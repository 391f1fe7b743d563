import { useSetAtom } from "jotai";
import { IconPlus, IconRefresh, IconSearch, IconX } from "@/components/icons";
import { ShortcutBadge } from "@/components/ShortcutBadge";
import { Button, Tooltip, cn } from "@/components/ui";
import { HotkeyBinding } from "@/hotkeys/HotkeyBinding";
import { contentPaletteOpenAtom, createPaletteOpenAtom } from "@/features/palettes";
import { IconCommand } from "@/components/icons";

export function ExplorerToolbar({ jetStreamEnabled, searchShown, onToggleSearch, onRefresh, spinning }: {
  jetStreamEnabled: boolean | undefined;
  searchShown: boolean;
  onToggleSearch: () => void;
  onRefresh: () => void;
  spinning: boolean;
}) {
  const openContent = useSetAtom(contentPaletteOpenAtom);
  const openCreate = useSetAtom(createPaletteOpenAtom);
  return (
    <div className="flex items-center gap-0.5 px-1.5 py-1" data-testid="explorer-toolbar">
      <HotkeyBinding hotkey="Meta+Shift+r" description="Refresh Navigation Content" global enabledInInputs onPress={onRefresh} />
      <Tooltip content={searchShown ? "Hide search" : "Search"}>
        <Button size="icon" variant="ghost" aria-label={searchShown ? "Hide search" : "Search"} aria-pressed={searchShown} onClick={onToggleSearch}>
          <IconSearch />
        </Button>
      </Tooltip>
      <Tooltip content={<ShortcutBadge label="Quick Open" hotkey="Meta+p" />}>
        <Button size="icon" variant="ghost" aria-label="Quick Open" onClick={() => openContent(true)}>
          <IconCommand />
        </Button>
      </Tooltip>
      <Tooltip content={jetStreamEnabled ? <ShortcutBadge label="Create" hotkey="Meta+Shift+c" /> : "JetStream must be enabled"}>
        {/* The wrapper keeps the tooltip working while the button is disabled. */}
        <span>
          <Button size="icon" variant="ghost" aria-label="Create" disabled={!jetStreamEnabled} onClick={() => openCreate(true)}>
            <IconPlus />
          </Button>
        </span>
      </Tooltip>
      <div className="flex-1" />
      <Tooltip content={<ShortcutBadge label="Refresh" hotkey="Meta+Shift+r" />}>
        <Button size="icon" variant="ghost" aria-label="Refresh" onClick={onRefresh} data-spinning={spinning || undefined}>
          <IconRefresh className={cn(spinning && "animate-spin")} />
        </Button>
      </Tooltip>
    </div>
  );
}

export function ExplorerSearch({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  return (
    <div className="relative px-2 pb-1.5">
      <input
        autoFocus
        value={value}
        placeholder="Search..."
        aria-label="Search"
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => e.key === "Escape" && onChange("")}
        className="h-7 w-full rounded-md border border-border bg-bg pl-2 pr-7 text-xs outline-none focus:border-accent"
      />
      {value && (
        <button type="button" aria-label="Clear search" onClick={() => onChange("")} className="absolute right-3.5 top-1.5 text-muted hover:text-fg">
          <IconX width={14} height={14} />
        </button>
      )}
    </div>
  );
}

import * as D from "@radix-ui/react-dialog";
import { useAtom } from "jotai";
import { useState } from "react";
import { IconFolder, IconHash, IconInfo, IconPalette, IconX } from "@/components/icons";
import { cn } from "@/components/ui";
import { AppearanceSection } from "./AppearanceSection";
import { PathsSection } from "./PathsSection";
import { settingsDialogOpenAtom } from "./state";
import { StorageSection } from "./StorageSection";
import { VersionSection } from "./VersionSection";

const SECTIONS = [
  { id: "version", label: "Version Info", icon: IconInfo, view: VersionSection },
  { id: "pathsAndShell", label: "Paths & Shell", icon: IconHash, view: PathsSection },
  { id: "appearance", label: "Appearance & Behavior", icon: IconPalette, view: AppearanceSection },
  { id: "storage", label: "Storage", icon: IconFolder, view: StorageSection },
] as const;

// "Application Settings": four sections chosen on the left, the first on opening.
export function SettingsDialog() {
  const [open, setOpen] = useAtom(settingsDialogOpenAtom);
  return (
    <D.Root open={open} onOpenChange={setOpen}>
      <D.Portal>
        <D.Overlay className="fixed inset-0 z-40 bg-black/50 backdrop-blur-sm" />
        <D.Content
          className="fixed left-1/2 top-1/2 z-50 flex h-[min(640px,90vh)] w-[1000px] min-w-[1000px] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 overflow-hidden rounded-xl border border-border bg-panel shadow-2xl"
          data-testid="settings-dialog"
        >
          {open && <SettingsBody />}
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

function SettingsBody() {
  const [active, setActive] = useState<(typeof SECTIONS)[number]["id"]>("version");
  const section = SECTIONS.find((s) => s.id === active)!;
  const View = section.view;
  return (
    <>
      <nav className="flex w-60 shrink-0 flex-col gap-1 border-r border-border bg-bg/40 p-3" aria-label="Settings sections">
        <D.Title className="px-2 pb-0.5 text-base font-semibold">Application Settings</D.Title>
        <D.Description className="px-2 pb-3 text-xs text-muted">Manage the App</D.Description>
        {SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            aria-current={s.id === active ? "page" : undefined}
            onClick={() => setActive(s.id)}
            className={cn("flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm", s.id === active ? "bg-raised font-medium" : "text-muted hover:text-fg")}
          >
            <s.icon />
            {s.label}
          </button>
        ))}
      </nav>
      <div className="flex min-w-0 flex-1 flex-col overflow-hidden">
        <h2 className="px-6 pb-3 pt-5 text-lg font-semibold">{section.label}</h2>
        <div className="mx-6 h-px bg-border" />
        <div className="min-h-0 flex-1 overflow-auto p-6">
          <View />
        </div>
      </div>
      <D.Close aria-label="Close" className="absolute right-4 top-4 rounded p-1 text-muted hover:bg-raised hover:text-fg">
        <IconX />
      </D.Close>
    </>
  );
}

import { Kbd, Logo } from "@/components/ui";
import { isMac } from "@/hotkeys/hotkeys";
import { useTheme } from "@/features/theme";
import { openLink } from "@/shell/bridge";
import { RESOURCE_LINKS } from "@/config/links";

const mod = isMac ? "⌘" : "Ctrl";
const SHORTCUTS: [string, string[]][] = [
  ["Open Connection", [mod, "O"]],
  ["Create new Connection", ["⇧", "C"]],
  ["Manage Connections", ["M"]],
  ["Content Palette", [isMac ? "⌘ + P" : "Ctrl + P"]],
  ["Command Palette", [mod, "⇧", "P"]],
  ["Toggle Sidebar", [`${mod}+B`]],
];

export function EmptyWorkspace() {
  const { theme } = useTheme();
  return (
    <div data-testid="empty-workspace" className="fade-in-delayed flex h-full w-full flex-col items-center justify-center gap-10 p-8">
      <Logo theme={theme} size={88} />
      <div className="grid grid-cols-2 gap-16 text-sm">
        <div className="flex flex-col gap-3">
          <h3 className="font-semibold text-muted uppercase tracking-wide text-xs">Shortcuts</h3>
          {SHORTCUTS.map(([label, keys]) => (
            <div key={label} className="flex items-center justify-between gap-8">
              <span>{label}</span>
              <span className="flex gap-1">
                {keys.map((k) => (
                  <Kbd key={k}>{k}</Kbd>
                ))}
              </span>
            </div>
          ))}
        </div>
        <div className="flex flex-col gap-3">
          <h3 className="font-semibold text-muted uppercase tracking-wide text-xs">Resources</h3>
          {RESOURCE_LINKS.map(([label, url]) => (
            <a
              key={label}
              href={url}
              className="text-accent hover:underline"
              onClick={(e) => {
                e.preventDefault();
                openLink(url).catch((err) => console.error("failed to open link", err));
              }}
            >
              {label}
            </a>
          ))}
        </div>
      </div>
    </div>
  );
}

import { RadioGroup, Switch } from "@/components/form";
import { HelpCard } from "@/components/form";
import { useGlobalUiSetting } from "@/api/useUiSetting";

export function AppearanceSection() {
  // Each control shows what the backend holds when the section opens.
  const theme = useGlobalUiSetting("theme", "dark", { fresh: true });
  const autoFormat = useGlobalUiSetting("autoFormat", "false", { fresh: true });
  const openIn = useGlobalUiSetting("windowOpenConnectionIn", "ask", { fresh: true });
  return (
    <div className="flex flex-col gap-5" data-testid="appearance-section">
      {theme.loaded && (
        <div className="flex items-center justify-between gap-4">
          <label htmlFor="ui-theme" className="text-sm font-medium">
            UI Theme
          </label>
          <select id="ui-theme" value={theme.value} onChange={(e) => theme.setValue(e.target.value)} className="h-9 w-[180px] rounded-md border border-border bg-bg px-2 text-sm">
            <option value="" disabled>
              Select a theme
            </option>
            <option value="light">Light theme</option>
            <option value="dark">Dark theme</option>
          </select>
        </div>
      )}
      <h3 className="border-t border-border pt-4 text-sm font-semibold">Editor</h3>
      {autoFormat.loaded && (
        <div className="flex items-center justify-between gap-4">
          <div className="flex items-center gap-1.5">
            <span className="text-sm font-medium" id="auto-format-label">
              Auto Format Payloads
            </span>
            <HelpCard>Auto formats the payloads of stream messages and KV bucket values when it&apos;s possible.</HelpCard>
          </div>
          <Switch label="Auto Format Payloads" checked={autoFormat.value === "true"} onChange={() => autoFormat.setValue(autoFormat.value === "true" ? "false" : "true")} />
        </div>
      )}
      <h3 className="border-t border-border pt-4 text-sm font-semibold">Window Management</h3>
      {openIn.loaded && (
        <div className="flex flex-col gap-2">
          <span className="text-sm font-medium">Open Connection in</span>
          <RadioGroup
            name="windowOpenConnectionIn"
            value={openIn.value}
            onChange={openIn.setValue}
            options={[
              { value: "newWindow", label: "New window" },
              { value: "currentWindow", label: "Current window" },
              { value: "ask", label: "Ask" },
            ]}
          />
        </div>
      )}
    </div>
  );
}

import { useEffect, useState } from "react";
import { CopyValue } from "@/components/CopyValue";
import { InfoCard, InfoRow } from "@/components/InfoCard";
import { getFolders, type Folders } from "@/shell/bridge";

export function StorageSection() {
  const [folders, setFolders] = useState<Folders | undefined>();
  useEffect(() => {
    let live = true;
    getFolders()
      .then((f) => live && setFolders(f))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  const row = (label: string, value: string | undefined) => (
    <InfoRow label={label} layout="stacked">
      <CopyValue value={value} showValueInTooltip>
        {value ?? "Unknown"}
      </CopyValue>
    </InfoRow>
  );
  return (
    <InfoCard title="Folders">
      <div className="flex flex-col gap-3" data-testid="storage-section">
        {row("App Data Storage Directory", folders?.app_data_dir)}
        {row("Cache Directory", folders?.app_cache_dir)}
        {row("Logs Directory", folders?.app_log_dir)}
      </div>
    </InfoCard>
  );
}

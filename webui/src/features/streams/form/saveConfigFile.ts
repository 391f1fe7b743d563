import { toast } from "sonner";
import { saveFileDialog, writeTextFile, type DialogFilter } from "@/shell/bridge";

// Asks the shell where to save a configuration text and writes it there. A
// success toast only when one is given; a failure always says why.
export async function saveConfigFile({ title, defaultPath, filter, text, savedMessage }: {
  title: string;
  defaultPath: string;
  filter: DialogFilter;
  text: string;
  savedMessage?: string;
}) {
  try {
    const path = await saveFileDialog({ title, defaultPath, filters: [filter] });
    if (!path) return;
    await writeTextFile(path, text);
    if (savedMessage) toast.success(savedMessage);
  } catch (e) {
    toast.error(`Failed to save configuration: ${e instanceof Error ? e.message : String(e)}`);
  }
}

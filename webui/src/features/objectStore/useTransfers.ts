import { useSetAtom } from "jotai";
import { useRef, useState } from "react";
import { toast } from "sonner";
import { activitiesPanelOpenAtom } from "@/features/activities";
import { useDebounced } from "@/lib/useDebounced";
import { getFolders, invoke } from "@/shell/bridge";
import { startDownload, startUpload, type TransferStart } from "./api";
import { downloadQuestion, overwriteQuestion, overwriteQuestionAgain, startAsking, type AskOverwrite } from "./model";

type TransferKind = "upload" | "download";

const asList = (picked: unknown) => (Array.isArray(picked) ? (picked as string[]) : typeof picked === "string" ? [picked] : []);

// The shell's question; true when the user chose to go on.
const ask = (args: { title?: string; message: string; kind: "info" | "warning"; ok_label: string; cancel_label: string }) =>
  invoke<boolean>("dialog_ask", args).catch(() => false);

const askOverwriteObjects: AskOverwrite = (conflicts, asked) => {
  const added = conflicts.filter((name) => !asked.includes(name));
  const message = asked.length === 0 ? overwriteQuestion(conflicts.length) : overwriteQuestionAgain(conflicts.length, added);
  return ask({ title: "Confirm upload", message, kind: "warning", ok_label: "Upload", cancel_label: "Cancel" });
};
const askOverwriteFiles: AskOverwrite = (conflicts) => ask({ message: downloadQuestion(conflicts.length), kind: "info", ok_label: "Ok", cancel_label: "Cancel" });

// The start of a transfer is shown only when it takes longer than this.
const STARTING_SHOWN_AFTER_MS = 150;

function useShownAfter<T>(value: T | undefined, ms: number) {
  const settled = useDebounced(value, ms);
  return value !== undefined && settled === value ? value : undefined;
}

// Uploads into and downloads out of one store: the shell's dialogs pick the
// paths, overwrites are asked, the running transfer is followed in the
// activities panel. onStarted runs once the backend took a transfer.
export function useTransfers(connectionID: string, bucket: string, onStarted: () => void) {
  const [starting, setStarting] = useState<TransferKind | undefined>();
  const folderDialogOpen = useRef(false);
  const openActivities = useSetAtom(activitiesPanelOpenAtom);

  const run = async (kind: TransferKind, send: (confirm: boolean) => Promise<TransferStart>, askOverwrite: AskOverwrite) => {
    setStarting(kind);
    try {
      const answer = await startAsking(send, askOverwrite, kind === "upload");
      if (!answer) return;
      if (answer.ok) {
        openActivities(true);
        onStarted();
      } else if ("error" in answer) {
        toast.error(kind === "upload" ? "Upload failed" : "Download failed", { description: answer.error, id: `${kind}-failed` });
      }
    } finally {
      setStarting(undefined);
    }
  };

  const uploadPaths = (paths: string[]) => run("upload", (confirm) => startUpload(connectionID, bucket, paths, confirm), askOverwriteObjects);

  const pick = async (args: Record<string, unknown>) => {
    folderDialogOpen.current = !!args.directory;
    try {
      return asList(await invoke("dialog_open", args));
    } finally {
      folderDialogOpen.current = false;
    }
  };

  const uploadFiles = async () => {
    const paths = await pick({ multiple: true, directory: false, title: "Upload files" });
    if (paths.length > 0) await uploadPaths(paths);
  };

  const uploadFolder = async () => {
    if (folderDialogOpen.current) return;
    const paths = await pick({ multiple: false, directory: true, title: "Upload folder" });
    if (paths.length > 0) await uploadPaths(paths);
  };

  const download = async (names: string[]) => {
    if (names.length === 0 || folderDialogOpen.current) return;
    const home = await getFolders()
      .then((f) => f.home_dir)
      .catch(() => undefined);
    const [dir] = await pick({ directory: true, multiple: false, title: "Save objects in directory", default_path: home });
    if (dir) await run("download", (confirm) => startDownload(connectionID, bucket, dir, names, confirm), askOverwriteFiles);
  };

  return { starting: useShownAfter(starting, STARTING_SHOWN_AFTER_MS), uploadPaths, uploadFiles, uploadFolder, download };
}

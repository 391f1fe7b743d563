import { toast } from "sonner";
import type { CompletionToast } from "./runModel";

export function showCompletionToast(t: CompletionToast) {
  (t.variant === "success" ? toast.success : toast.error)(t.title, { description: t.description });
}

import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { api } from "@/api/api";
import { encode } from "@/api/apiClient";
import { connectionKeys } from "@/api/queryKeys";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { streamPath } from "../api";
import { plural } from "../bulk/runModel";

// Deletes the named consumers at once, one request each; any failure gives one
// toast, and the list is refreshed either way.
export function DeleteConsumersDialog({ id, stream, names, onClose, onDeleted }: {
  id: string;
  stream: string;
  names: string[];
  onClose: () => void;
  onDeleted?: () => void;
}) {
  const qc = useQueryClient();
  const one = names.length === 1;
  const remove = useMutation({
    mutationFn: () => Promise.allSettled(names.map((n) => api.delete(`${streamPath(id, stream)}/consumers/${encode(n)}`))),
    onSettled: (results) => {
      if (!results || results.some((r) => r.status === "rejected")) toast.error("There was an error deleting the consumers");
      onDeleted?.();
      void qc.invalidateQueries({ queryKey: connectionKeys.consumers(id, stream), exact: true });
      onClose();
    },
  });
  const [, noun] = plural(names.length, "consumer").split(" ");
  return (
    <ConfirmDialog
      title={one ? "Delete Consumer" : "Delete Consumers"}
      text={`Do you want to delete ${names.length} ${noun}? This action cannot be undone.`}
      confirm={one ? "Delete Consumer" : "Delete Consumers"}
      pending={remove.isPending}
      onConfirm={() => remove.mutateAsync()}
      onClose={onClose}
    />
  );
}

import { useAtomValue } from "jotai";
import { currentConnectionIDAtom } from "@/state/atoms";
import { IconMirror } from "../icons";
import { Tooltip } from "../ui";
import { bucketName } from "./model";
import { useOpenStream } from "./useOpenStream";

// "M" (small) or a mirror icon with " Mirror" (medium) for a stream that mirrors
// another; a click opens the mirrored stream (in bucket mode its bucket).
export function MirrorBadge({ mirror, size = "small", bucketMode = false }: { mirror: string | undefined; size?: "small" | "medium"; bucketMode?: boolean }) {
  const connection = useAtomValue(currentConnectionIDAtom);
  const open = useOpenStream(bucketMode);
  if (!mirror || !connection) return null;
  const shown = bucketMode ? bucketName(mirror) : mirror;
  return (
    <Tooltip content={`Mirror of ${shown}`}>
      <button
        type="button"
        data-testid="mirror-badge"
        className="inline-flex items-center gap-1 rounded border border-border bg-raised px-1.5 py-0.5 text-xs hover:bg-panel"
        onClick={(e) => {
          e.stopPropagation();
          open(mirror);
        }}
      >
        {size === "small" ? (
          "M"
        ) : (
          <>
            <IconMirror width={12} height={12} /> Mirror
          </>
        )}
      </button>
    </Tooltip>
  );
}

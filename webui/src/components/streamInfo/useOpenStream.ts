import { useCallback } from "react";
import { useTabActions } from "@/workspace/useTabActions";
import { bucketName } from "./model";

// Opens a stream's tab on its messages, or in bucket mode the bucket's tab on its
// content.
export function useOpenStream(bucketMode = false) {
  const { openTab } = useTabActions();
  return useCallback(
    (stream: string, label?: string) => {
      const name = bucketMode ? bucketName(stream) : stream;
      openTab({
        route: bucketMode ? "kv" : "stream",
        routeInstanceId: name,
        label: label ?? name,
        activeChildRoute: { route: bucketMode ? "content" : "messages" },
      });
    },
    [openTab, bucketMode],
  );
}

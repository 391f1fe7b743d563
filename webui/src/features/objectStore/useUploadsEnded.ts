import { useAtomValue } from "jotai";
import { useEffect, useRef } from "react";
import { activitiesAtom } from "@/features/activities";

const UPLOAD = "OBJECT_STORE_PUT_OBJECTS";

// Whether an upload of the connection runs, and onEnded each time one ends
// while the page is open: the objects it put are only listed after its end.
export function useUploadsEnded(onEnded: () => void) {
  const activities = useAtomValue(activitiesAtom);
  const uploads = activities.filter((a) => a.type === UPLOAD);
  const endedKey = uploads
    .filter((a) => a.result)
    .map((a) => a.id)
    .sort()
    .join(",");
  const onEndedRef = useRef(onEnded);
  const seenKey = useRef(endedKey);
  useEffect(() => {
    onEndedRef.current = onEnded;
  });
  useEffect(() => {
    if (endedKey === seenKey.current) return;
    seenKey.current = endedKey;
    onEndedRef.current();
  }, [endedKey]);
  return uploads.some((a) => !a.result);
}

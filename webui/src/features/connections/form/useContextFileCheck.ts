import { useCallback, useEffect, useRef, useState } from "react";
import { useDebouncedCallback } from "@/lib/useDebounced";
import { validateContextFile } from "../api";

export const CONTEXT_CHECK_DEBOUNCE_MS = 300;

interface CheckResult {
  path: string;
  valid: boolean;
  error?: string;
}

export interface ContextFileCheck {
  // Shown under the field once the backend has refused the current path.
  error?: string;
  // The verdict for a path the form is about to submit: waits for its check
  // (starting it at once if the quiet period has not ended), so a pending check
  // never counts as valid.
  verdict: (path: string) => Promise<boolean>;
}

// The one check of a side's context file path: 300 ms after the path stops
// changing, and on submit. Asks for a path whose check is running share it.
export function useContextFileCheck(path: string, active: boolean): ContextFileCheck {
  const [result, setResult] = useState<CheckResult | undefined>();
  const running = useRef<{ path: string; promise: Promise<CheckResult> } | undefined>(undefined);

  const check = useCallback((p: string) => {
    if (running.current?.path === p) return running.current.promise;
    const promise = validateContextFile(p).then(
      (r): CheckResult => ({ path: p, valid: r.valid, error: r.error }),
      (e): CheckResult => ({ path: p, valid: false, error: e instanceof Error ? e.message : undefined }),
    );
    running.current = { path: p, promise };
    void promise.then((r) => {
      if (running.current?.promise === promise) running.current = undefined;
      setResult(r);
    });
    return promise;
  }, []);

  const checkSoon = useDebouncedCallback((p: string) => void check(p), CONTEXT_CHECK_DEBOUNCE_MS);
  useEffect(() => {
    if (!active || !path.trim()) return;
    checkSoon(path);
    return () => checkSoon.cancel();
  }, [path, active, checkSoon]);

  const verdict = useCallback(async (p: string) => (await check(p)).valid, [check]);
  const refused = active && !!path.trim() && result?.path === path && !result.valid;
  return { error: refused ? result.error || "unknown error" : undefined, verdict };
}

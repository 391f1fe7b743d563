import { useEffect, useRef, type ReactNode } from "react";
import { revealAtTop } from "@/lib/reveal";
import { Alert } from "./ui";

// Why a submit was refused, shown above the form: the form scrolls up to it and
// it takes the focus. A dialog that closes with the refusal hands the focus back
// to its opener in a task of its own, so the alert takes it once more after that.
export function FailureAlert({ children }: { children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    revealAtTop(el);
    const again = setTimeout(() => revealAtTop(el), 0);
    return () => clearTimeout(again);
  }, []);
  return (
    <div ref={ref} tabIndex={-1} className="outline-none" data-testid="form-failure">
      <Alert variant="destructive">{children}</Alert>
    </div>
  );
}

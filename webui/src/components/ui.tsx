import { createContext, forwardRef, useCallback, useContext, useEffect, useRef, useState, type ButtonHTMLAttributes, type InputHTMLAttributes, type MouseEvent, type ReactNode } from "react";
import { Tooltip } from "./Tooltip";

export { Tooltip };

export function cn(...parts: (string | false | null | undefined)[]): string {
  return parts.filter(Boolean).join(" ");
}

type Variant = "primary" | "secondary" | "ghost" | "destructive";

const VARIANTS: Record<Variant, string> = {
  primary: "bg-accent text-accent-fg hover:opacity-90",
  secondary: "bg-raised text-fg border border-border hover:bg-border/60",
  ghost: "text-fg hover:bg-raised",
  destructive: "bg-danger text-white hover:opacity-90",
};

type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onClick"> & {
  variant?: Variant;
  size?: "sm" | "md" | "icon";
  // A handler that returns a promise (a request) keeps the button disabled
  // until it settles; clicks meanwhile do nothing.
  onClick?: (e: MouseEvent<HTMLButtonElement>) => unknown;
};

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", className, type = "button", onClick, disabled, ...rest },
  ref,
) {
  const sizes = { sm: "h-7 px-2 text-xs", md: "h-9 px-3 text-sm", icon: "h-8 w-8 justify-center" };
  const [busy, run] = useSingleFlight();
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={cn(
        "inline-flex items-center gap-1.5 rounded-md font-medium transition-colors disabled:pointer-events-none disabled:opacity-50 focus-visible:outline-2 focus-visible:outline-accent",
        VARIANTS[variant],
        sizes[size],
        className,
      )}
      onClick={onClick && ((e) => run(() => onClick(e)))}
      {...rest}
    />
  );
});

// Runs one piece of work at a time: while a promise `run` was given is
// pending, further calls are dropped. `busy` turns true within the event that
// started the work, before the browser can deliver another click.
export function useSingleFlight(): [boolean, (work: () => unknown) => void] {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = useCallback((work: () => unknown) => {
    if (running.current) return;
    const result = work();
    if (!result || typeof (result as PromiseLike<unknown>).then !== "function") return;
    running.current = true;
    setBusy(true);
    const done = () => {
      running.current = false;
      setBusy(false);
    };
    (result as PromiseLike<unknown>).then(done, done);
  }, []);
  return [busy, run];
}

// The input a Field labels, and the element holding its error while it has one.
const FieldContext = createContext<{ inputId?: string; errorId?: string }>({});

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input({ className, ...rest }, ref) {
  const field = useContext(FieldContext);
  const errorId = field.inputId !== undefined && field.inputId === rest.id ? field.errorId : undefined;
  return (
    <input
      ref={ref}
      aria-invalid={errorId ? true : undefined}
      aria-describedby={errorId}
      className={cn(
        "h-9 w-full rounded-md border border-border bg-bg px-3 text-sm text-fg placeholder:text-muted focus:outline-2 focus:outline-accent disabled:opacity-60",
        className,
      )}
      {...rest}
    />
  );
});

export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return (
    <svg className={cn("animate-spin text-accent", className)} width={size} height={size} viewBox="0 0 24 24" fill="none" role="status" aria-label="Loading">
      <circle cx="12" cy="12" r="10" stroke="currentColor" strokeOpacity="0.25" strokeWidth="3" />
      <path d="M22 12a10 10 0 0 0-10-10" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

export const SPINNER_DEBOUNCE_MS = 300;

// A large spinner filling its area; with `debounce` it shows only after 300 ms.
export function CenteredSpinner({ debounce }: { debounce?: boolean }) {
  const [shown, setShown] = useState(!debounce);
  useEffect(() => {
    if (!debounce) return;
    const t = setTimeout(() => setShown(true), SPINNER_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [debounce]);
  if (!shown) return null;
  return (
    <div className="flex h-full w-full items-center justify-center">
      <Spinner size={40} />
    </div>
  );
}

type AlertVariant = "default" | "destructive" | "info" | "warning";

export function Alert({ variant = "default", title, children }: { variant?: AlertVariant; title?: ReactNode; children?: ReactNode }) {
  const styles: Record<AlertVariant, string> = {
    default: "border-border bg-raised",
    destructive: "border-danger/50 bg-danger/10 text-danger",
    info: "border-accent/40 bg-accent/10",
    warning: "border-amber-500/50 bg-amber-500/10",
  };
  return (
    <div role="alert" className={cn("rounded-md border px-4 py-3 text-sm", styles[variant])}>
      {title && <div className="mb-1 font-semibold">{title}</div>}
      {children && <div>{children}</div>}
    </div>
  );
}

export function Kbd({ children }: { children: ReactNode }) {
  return <kbd className="rounded border border-border bg-raised px-1.5 py-0.5 font-mono text-[10px] text-muted">{children}</kbd>;
}

// A labelled field. Its error is linked to the Input whose id is `htmlFor`.
export function Field({ label, error, tooltip, children, htmlFor }: { label: ReactNode; error?: ReactNode; tooltip?: string; children: ReactNode; htmlFor?: string }) {
  const errorId = error && htmlFor ? `${htmlFor}-error` : undefined;
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={htmlFor} className="flex items-center gap-1 text-sm font-medium">
        {label}
        {tooltip && <HelpIcon text={tooltip} />}
      </label>
      <FieldContext.Provider value={{ inputId: htmlFor, errorId }}>{children}</FieldContext.Provider>
      {error && (
        <p id={errorId} className="flex items-center gap-1 text-xs text-danger">
          {error}
        </p>
      )}
    </div>
  );
}

export function HelpIcon({ text }: { text: string }) {
  return (
    <Tooltip content={text}>
      <span className="inline-flex h-4 w-4 cursor-help items-center justify-center rounded-full border border-muted text-[10px] text-muted">?</span>
    </Tooltip>
  );
}

const LOGO_COLOURS = {
  light: { tile: "#e0f2fe", mark: "#0369a1" },
  dark: { tile: "#1e293b", mark: "#38bdf8" },
};

// Drawn inline, as the splash in index.html draws it: an image file would
// cost the first screen an SVG document of its own.
export function Logo({ theme, size = 64 }: { theme: string; size?: number }) {
  const colours = theme === "light" ? LOGO_COLOURS.light : LOGO_COLOURS.dark;
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" role="img" aria-label="Zorv">
      <rect x="4" y="4" width="56" height="56" rx="14" fill={colours.tile} />
      <path d="M18 20h28L20 44h26" fill="none" stroke={colours.mark} strokeWidth="6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

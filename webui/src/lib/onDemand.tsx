import {
  lazy,
  Suspense,
  useEffect,
  useState,
  useSyncExternalStore,
  type ComponentType,
  type LazyExoticComponent,
  type ReactNode,
} from "react";

// The first screen loads only what it shows. Everything else is its own
// chunk:
// - pages: `lazy(() => import("./pages/SomePage"))` in the feature's
//   routes.tsx (see features/dashboard/routes.tsx); the workspace loads a page
//   when its tab first shows;
// - dialogs, palettes and panels, which must show at once when asked for:
//   `moduleOnDemand(() => import("..."))`, fetched as soon as the first screen
//   is up and rendered once there (see app/AppLayout.tsx). Not React.lazy:
//   React holds a Suspense boundary that resolved back for up to 300 ms;
// - what nobody sees appear (the toaster): `lazyNamed` inside
//   <AfterFirstScreen>;
// - what is slow to load and likely asked for later (the code editor): its
//   chunks fetched without running them (`fetchModulesAhead`) through
//   `whenIdle` (lib/whenIdle.ts) once the parts above have arrived, then run by
//   `moduleOnDemand(...).prefetch` once the page has settled and nobody has
//   touched it for a while (see components/codeEditor/CodeEditor.tsx).
// A static import of a heavy library from code the first screen renders puts
// it back into the first screen's chunk. So does every export of a module the
// first screen imports, whoever uses it: a chunk holds a module whole, so what
// only later parts use lives in a module of its own (workspace/edit.ts beside
// workspace/operations.ts, api/backendCache.ts beside api/cache.ts).

// Any component, whatever its props.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = ComponentType<any>;

// React.lazy for a named export.
export function lazyNamed<M extends Record<K, AnyComponent>, K extends keyof M & string>(
  load: () => Promise<M>,
  name: K,
): LazyExoticComponent<M[K]> {
  return lazy(async () => ({ default: (await load())[name] }));
}

// Mounts its children once the first screen has painted.
export function AfterFirstScreen({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setReady(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return ready ? <Suspense fallback={null}>{children}</Suspense> : null;
}

// How long after a failed fetch a module is fetched again, doubling up to the
// longest wait, for as long as a component waits for it.
const FIRST_RETRY_MS = 500;
const LONGEST_RETRY_MS = 8000;

// How many modules asked for on demand are still on their way.
let modulesUnderWay = 0;

// Whether every module asked for on demand so far has arrived (or failed).
export function onDemandModulesArrived(): boolean {
  return modulesUnderWay === 0;
}

// A module fetched once the first component using it has rendered (for the
// app shell: once the first screen is up), without Suspense: `use()` is
// undefined until it has arrived, then the module. A failed fetch is logged
// and tried again, soon for the components already waiting and at once for
// the next one that asks, so nothing waits for good on one failed fetch.
export function moduleOnDemand<M>(load: () => Promise<M>) {
  let loaded: M | undefined;
  let loading: Promise<void> | undefined;
  let retry: ReturnType<typeof setTimeout> | undefined;
  let retryWait = FIRST_RETRY_MS;
  const listeners = new Set<() => void>();
  const fetchModule = () => {
    clearTimeout(retry);
    retry = undefined;
    if (loading) return;
    modulesUnderWay++;
    loading = load().then(
      (m) => {
        modulesUnderWay--;
        loaded = m;
        for (const l of listeners) l();
      },
      (e: unknown) => {
        modulesUnderWay--;
        loading = undefined;
        console.error("a part of the application could not be loaded", e);
        if (listeners.size === 0) return;
        retry = setTimeout(fetchModule, retryWait);
        retryWait = Math.min(retryWait * 2, LONGEST_RETRY_MS);
      },
    );
  };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    fetchModule();
    return () => {
      listeners.delete(listener);
      if (listeners.size > 0) return;
      clearTimeout(retry);
      retry = undefined;
    };
  };
  return {
    use: () => useSyncExternalStore(subscribe, () => loaded),
    // Fetches the module ahead of its first use. A failure is only logged: the
    // first component that asks fetches it again.
    prefetch: fetchModule,
  };
}

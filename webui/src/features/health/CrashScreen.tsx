import { useEffect, useState } from "react";
import { Button, Logo } from "@/components/ui";
import { currentThemeFromBody } from "@/features/theme";
import { exitApp, getFolders, getServerSettings, relaunchApp } from "@/shell/bridge";

export function CrashScreen() {
  const [logDir, setLogDir] = useState("Unknown");
  useEffect(() => {
    getFolders()
      .then((f) => f.app_log_dir)
      .catch(() => getServerSettings().then((s) => s.app_log_dir))
      .then((dir) => dir && setLogDir(dir))
      .catch(() => undefined);
  }, []);

  return (
    <div data-testid="crash-screen" className="flex h-full w-full items-center justify-center bg-bg p-8">
      <div className="flex max-w-xl flex-col items-center gap-5 text-center">
        <Logo theme={currentThemeFromBody()} size={80} />
        <h1 className="text-2xl font-semibold">Sorry, application backend crashed or not reachable :-/</h1>
        <p className="text-muted">
          If you just installed an update, this might be normal. <br />
          Please restart the application in that case.
        </p>
        <p className="text-muted">
          You can find the application logs in <br />
          <code className="mt-1 inline-block select-text rounded bg-raised px-2 py-1 font-mono text-sm text-fg">{logDir}</code>
        </p>
        <div className="mt-2 flex gap-3">
          <Button onClick={() => exitApp(0)}>Close Zorv</Button>
          <Button variant="primary" onClick={() => relaunchApp()}>
            Restart Zorv
          </Button>
        </div>
      </div>
    </div>
  );
}

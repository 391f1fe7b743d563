import { useEffect, useState } from "react";
import { Alert, Button, Logo, Spinner } from "@/components/ui";
import { IconCheck } from "@/components/icons";
import { APP_VERSION, isBeta } from "@/config/version";
import { MAKER_LINKS } from "@/config/links";
import { useTheme } from "@/features/theme";
import { checkForUpdate, installUpdate, listen, openLink, relaunchApp, UPDATE_AVAILABLE_EVENT, UPDATE_STATUS_EVENT } from "@/shell/bridge";

type CheckResult = undefined | false | true | string;

function ExternalLink({ href, children }: { href: string; children: React.ReactNode }) {
  return (
    <a
      href={href}
      className="text-accent underline"
      onClick={(e) => {
        e.preventDefault();
        void openLink(href).catch(() => undefined);
      }}
    >
      {children}
    </a>
  );
}

export function VersionSection({ version = APP_VERSION }: { version?: string }) {
  const { theme } = useTheme();
  const beta = isBeta(version);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<CheckResult>(undefined);
  const [checkError, setCheckError] = useState(false);
  const [status, setStatus] = useState<string | undefined>(undefined);
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    const offs: Promise<() => void>[] = [
      listen(UPDATE_AVAILABLE_EVENT, (p) => {
        const v = (p as { version?: string } | null)?.version;
        setResult(v ? v : true);
        setChecking(false);
      }),
      listen(UPDATE_STATUS_EVENT, (p) => {
        const s = (p as { status?: string } | null)?.status;
        if (!s) return;
        setStatus(s);
        if (s === "UPTODATE") {
          setResult((r) => (r === undefined ? false : r));
          setChecking(false);
        }
      }),
    ];
    return () => offs.forEach((o) => void o.then((off) => off()).catch(() => undefined));
  }, []);

  const check = async () => {
    setResult(undefined);
    setCheckError(false);
    setStatus(undefined);
    setChecking(true);
    try {
      const answer = await checkForUpdate();
      setResult((r) => (r !== undefined ? r : answer.available ? (answer.version ?? true) : false));
    } catch {
      setCheckError(true);
    } finally {
      setChecking(false);
    }
  };
  const install = async () => {
    if (status === "DONE") return void relaunchApp().catch(() => undefined);
    setStatus(undefined);
    setInstalling(true);
    try {
      await installUpdate();
    } catch {
      setStatus((s) => s ?? "ERROR");
    } finally {
      setInstalling(false);
    }
  };
  const offered = result !== undefined && result !== false && status !== "ERROR" && status !== "UPTODATE";
  return (
    <div className="flex flex-col gap-4" data-testid="version-section">
      <ExternalLink href={MAKER_LINKS.website}>
        <Logo theme={theme} size={56} />
      </ExternalLink>
      <div className="text-sm">
        <span className="text-muted">Version: </span>
        <span data-testid="version-text">
          Zorv Desktop {version}
          {beta && " (Beta)"}
        </span>
      </div>
      {beta && (
        <Alert variant="warning" title="Beta Version Warning">
          You are using a beta version of Zorv Desktop. This version may contain bugs and unexpected behavior. Use at your own risk. Beta versions are intended for testing
          purposes and should not be used in production environments.
        </Alert>
      )}
      <Button className="self-start" onClick={() => void check()} disabled={checking}>
        {checking && <Spinner size={14} />}
        Check for Updates
      </Button>
      {result === false && (
        <Alert variant="info" title="No new version available">
          You are running the latest version of Zorv Desktop.
        </Alert>
      )}
      {checkError && (
        <Alert variant="destructive" title="Error">
          Could not check for updates. Please try again later.
        </Alert>
      )}
      {offered && (
        <Alert variant="info" title="Update available!">
          <div className="flex flex-col gap-2">
            <span>{typeof result === "string" ? `Version ${result} of Zorv Desktop is available for download.` : "A new version of Zorv Desktop is available."}</span>
            <Button className="self-start" variant="primary" onClick={() => void install()} disabled={status === "PENDING" || installing}>
              {status === "PENDING" ? (
                <>
                  <Spinner size={14} className="text-accent-fg" /> Installing Update...
                </>
              ) : status === "DONE" ? (
                <>
                  <IconCheck className="text-green-400" /> Restart Application
                </>
              ) : (
                "Install Update"
              )}
            </Button>
          </div>
        </Alert>
      )}
      {status === "ERROR" && (
        <Alert variant="destructive" title="Error">
          Could not install the update. Please try again later.
        </Alert>
      )}
      {status === "UPTODATE" && result !== false && (
        <Alert variant="destructive" title="Version already installed">
          You have already installed the latest version of Zorv Desktop.
        </Alert>
      )}
      <div className="h-px bg-border" />
      <div className="flex flex-col gap-1 text-xs text-muted">
        <span>
          Zorv Desktop is made by the Zorv project. <ExternalLink href={MAKER_LINKS.website}>Website</ExternalLink>
        </span>
        <span className="flex gap-3">
          <ExternalLink href={MAKER_LINKS.terms}>Terms and Conditions</ExternalLink>
          <ExternalLink href={MAKER_LINKS.privacy}>Privacy Policy</ExternalLink>
          <ExternalLink href={MAKER_LINKS.imprint}>Imprint</ExternalLink>
        </span>
      </div>
    </div>
  );
}

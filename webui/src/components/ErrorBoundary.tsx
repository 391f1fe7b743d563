import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { writeClipboardText } from "@/shell/bridge";
import { Button } from "./ui";

interface State {
  error?: Error;
  resetting: boolean;
}

// Wraps a page: a rendering failure shows what went wrong in place of the page.
export class PageErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { resetting: false };

  static getDerivedStateFromError(error: Error): Partial<State> {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("page failed to render", error, info.componentStack);
  }

  private retry = () => {
    this.setState({ resetting: true });
    setTimeout(() => this.setState({ error: undefined, resetting: false }), 500);
  };

  render() {
    const { error, resetting } = this.state;
    if (!error) return this.props.children;
    return <ErrorView error={error} resetting={resetting} onRetry={this.retry} />;
  }
}

function ErrorView({ error, resetting, onRetry }: { error: Error; resetting: boolean; onRetry: () => void }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    const text = `Error: ${error.name}: ${error.message}\n\nStack Trace:\n${error.stack || "No stack trace available"}`;
    writeClipboardText(text).catch(() => undefined);
    setCopied(true);
    setTimeout(() => setCopied(false), 2000);
  };
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="flex max-w-lg flex-col gap-3">
        <h2 className="text-lg font-semibold">Something went wrong</h2>
        <p className="text-sm text-muted">
          An error occurred while rendering this view. You can try reloading the view or contact support if the problem persists.
        </p>
        <details className="rounded-md border border-border bg-raised p-3 text-xs">
          <summary className="cursor-pointer">Error Details</summary>
          <pre className="mt-2 whitespace-pre-wrap font-mono">
            {error.name}: {error.message}
            {"\n"}
            {error.stack}
          </pre>
        </details>
        <div className="flex gap-2">
          <Button variant="primary" onClick={onRetry} disabled={resetting}>
            {resetting ? "Reloading..." : "Try Again"}
          </Button>
          <Button onClick={copy}>{copied ? "Copied" : "Copy Error"}</Button>
        </div>
      </div>
    </div>
  );
}

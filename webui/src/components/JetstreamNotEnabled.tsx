import { NATS_DOCS } from "@/config/links";
import { openLink } from "@/shell/bridge";
import { Alert } from "./ui";

export function JetstreamNotEnabled() {
  return (
    <Alert variant="info" title="JetStream disabled">
      JetStream is not enabled for your account.{" "}
      <a
        href={NATS_DOCS.jetStreamResources}
        className="text-accent underline"
        onClick={(e) => {
          e.preventDefault();
          void openLink(NATS_DOCS.jetStreamResources).catch(() => undefined);
        }}
      >
        Read here
      </a>{" "}
      how you can enable JetStream.
    </Alert>
  );
}

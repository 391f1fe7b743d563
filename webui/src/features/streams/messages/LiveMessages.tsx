import type { WholeNumber } from "@/lib/wholeNumber";
import type { MsgDTO } from "../types";
import { liveMessagesQuery } from "./model";
import { useLiveMessages } from "./sockets";

// Keeps the live-messages socket open for one first page; a new page or query
// gives it a new address. Once the socket has ended (the page does not reopen
// it), a line says why the list no longer grows.
export function LiveMessages({ id, stream, firstPage, lastSeq, onFrame }: {
  id: string;
  stream: string;
  firstPage: MsgDTO[];
  lastSeq: WholeNumber | undefined;
  onFrame: (messages: MsgDTO[]) => void;
}) {
  const stopped = useLiveMessages(id, stream, liveMessagesQuery(firstPage, lastSeq), onFrame);
  if (stopped === undefined) return null;
  return (
    <div role="status" className="border-b border-border px-3 py-1.5 text-xs text-danger" data-testid="live-messages-stopped">
      Live messages stopped: {stopped}
    </div>
  );
}

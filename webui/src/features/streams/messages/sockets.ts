import { useRef, useState } from "react";
import { parseFrame, type SocketOptions } from "@/api/socket";
import { useSocket } from "@/api/useSocket";
import type { WholeNumber } from "@/lib/wholeNumber";
import { streamPath } from "../api";
import type { LiveMessagesFrame, LiveTrafficFrame, MsgDTO } from "../types";
import { liveFeedStopReason } from "./model";

// The page does not reopen a socket that failed or closed.
const ONE_SHOT: SocketOptions = { retryDelayMs: 1000, maxRetries: 0, retryAfterNormalClose: false };

const parse = <T,>(data: unknown) => parseFrame(data) as T | undefined;

const streamSocketPath = (id: string, stream: string, what: string) => `${streamPath(id, stream)}/${what}`;

// No socket until the stream's name is known. Each frame's rates show as they
// come; once the socket has closed nothing measures them: they read 0, and the
// last state stays.
export function useLiveTraffic(id: string, stream: string): LiveTrafficFrame | undefined {
  const [frame, setFrame] = useState<LiveTrafficFrame>();
  useSocket(stream ? streamSocketPath(id, stream, "live_traffic") : undefined, ONE_SHOT, {
    onMessage: (data) => {
      const f = parse<LiveTrafficFrame>(data);
      if (f) setFrame(f);
    },
    onClose: () => setFrame((f) => f && { ...f, msgs_per_second: 0, bytes_per_second: 0 }),
  });
  return frame;
}

// Live messages; frames are handed on at most once per animation frame, the
// latest winning. Returns why the socket of the current address ended, or
// undefined while it is open (or opening).
export function useLiveMessages(
  id: string,
  stream: string,
  query: { subject: string; fetchedMessages: number; latestSeq: WholeNumber },
  onFrame: (messages: MsgDTO[]) => void,
): string | undefined {
  const pending = useRef<MsgDTO[] | undefined>(undefined);
  const scheduled = useRef(0);
  const [stopped, setStopped] = useState<{ path: string; reason: string }>();
  const path = `${streamSocketPath(id, stream, "live_messages")}?${new URLSearchParams({
    subject: query.subject,
    fetchedMessages: String(query.fetchedMessages),
    latestSeq: String(query.latestSeq),
  })}`;
  useSocket(path, ONE_SHOT, {
    onMessage: (data) => {
      const f = parse<LiveMessagesFrame>(data);
      if (!f) return;
      pending.current = f.messages ?? [];
      if (scheduled.current) return;
      scheduled.current = requestAnimationFrame(() => {
        scheduled.current = 0;
        const messages = pending.current;
        pending.current = undefined;
        if (messages) onFrame(messages);
      });
    },
    onClose: (close) => setStopped({ path, reason: liveFeedStopReason(close) }),
  });
  return stopped?.path === path ? stopped.reason : undefined;
}

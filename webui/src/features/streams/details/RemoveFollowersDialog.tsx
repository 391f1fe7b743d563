import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import type { StreamDTO } from "@/api/types";
import { Dialog } from "@/components/Dialog";
import { Button, Spinner } from "@/components/ui";
import { invalidateStream, streamPath } from "../api";
import { BulkProgress } from "@/components/bulkProgress/BulkProgress";
import { completionToast, plural } from "../bulk/runModel";
import { showCompletionToast } from "../bulk/showToast";
import { useBulkSocketRun } from "../bulk/useBulkSocketRun";
import { followersOf } from "./cluster";

const PEER_KEYS = { total: "totalPeers", name: "peerName" } as const;
const DONE_TEXTS = { title: "Follower Removal Complete", nothing: "No followers found to remove.", noun: "follower", done: "removed successfully" };

// Removes chosen followers from the stream's RAFT group over the backend's socket,
// one after another, and shows each result as it comes.
export function RemoveFollowersDialog({ id, stream, onClose }: { id: string; stream: StreamDTO; onClose: () => void }) {
  const qc = useQueryClient();
  const name = stream.config.name;
  const followers = followersOf(stream).map((f) => f.name);
  const [selected, setSelected] = useState<string[]>([]);
  const [confirming, setConfirming] = useState(false);
  const bulk = useBulkSocketRun({
    path: `${streamPath(id, name)}/remove-peers`,
    keys: PEER_KEYS,
    notSent: "Unable to send peer removal command",
    failed: "Failed to connect to server for peer removal operation",
    onFinished: (run) => {
      showCompletionToast(completionToast(run, DONE_TEXTS));
      invalidateStream(qc, id, name);
      if (!run.total) onClose();
    },
  });
  const started = bulk.phase !== "idle";
  const toggle = (peer: string, on: boolean) => setSelected((s) => (on ? [...s, peer] : s.filter((p) => p !== peer)));
  const remove = () => {
    setConfirming(false);
    bulk.start({ peers: selected.map((peerName, i) => ({ id: `peer-${i}`, peerName })) });
  };
  const hasResults = bulk.run.results.length > 0;
  return (
    <>
      <Dialog
        open
        onOpenChange={(o) => !o && onClose()}
        title="Remove Follower(s) from Stream"
        className="w-[36rem]"
        footer={
          <>
            <Button onClick={onClose}>{hasResults ? "Close" : "Cancel"}</Button>
            {!bulk.run.total && (
              <Button variant="destructive" disabled={selected.length === 0 || bulk.running} onClick={() => setConfirming(true)}>
                {bulk.running && <Spinner size={12} />}
                Remove Followers
              </Button>
            )}
          </>
        }
      >
        <div className="flex flex-col gap-3 text-sm" data-testid="remove-followers">
          <p className="text-muted">
            Select the followers you want to remove from the stream's RAFT cluster. Only followers can be removed; the leader cannot be removed. This
            action cannot be undone.
          </p>
          <p className="rounded-md border border-border bg-raised p-2 text-xs">
            <b>Note:</b> Followers are removed sequentially. After removal, NATS may automatically reassign the same server as a follower again if it's
            still available in the cluster.
          </p>
          {followers.length === 0 ? (
            <p>No followers available to remove. This stream only has a leader.</p>
          ) : (
            <div className="flex flex-col gap-1">
              {followers.map((peer) => (
                <label key={peer} className="flex items-center gap-2">
                  <input type="checkbox" disabled={started && bulk.phase !== "ended"} checked={selected.includes(peer)} onChange={(e) => toggle(peer, e.target.checked)} />
                  <span className="font-mono text-xs">{peer}</span>
                </label>
              ))}
            </div>
          )}
          {started && <BulkProgress run={bulk.run} running={bulk.running} rowHeight={40} overscan={20} />}
        </div>
      </Dialog>
      {confirming && (
        <Dialog
          open
          onOpenChange={(o) => !o && setConfirming(false)}
          title="Are you sure?"
          modalOnly
          footer={
            <>
              <Button onClick={() => setConfirming(false)}>Cancel</Button>
              <Button variant="destructive" onClick={remove}>
                Remove Followers
              </Button>
            </>
          }
        >
          <p className="text-sm text-muted">
            You are about to remove {plural(selected.length, "follower")} from the stream's RAFT cluster. This action cannot be undone.
          </p>
        </Dialog>
      )}
    </>
  );
}

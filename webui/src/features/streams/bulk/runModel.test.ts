import { describe, expect, it } from "vitest";
import { applyFrame, completionToast, EMPTY_RUN, isFinished, type RunState } from "./runModel";

const PEERS = { total: "totalPeers", name: "peerName" } as const;
const CONSUMERS = { total: "totalConsumers", name: "consumerName" } as const;
const TEXTS = { title: "Bulk Pause Complete", nothing: "No consumers found to pause.", noun: "consumer", done: "paused successfully" };

describe("bulk runs", () => {
  it("sets the total, puts results on top and ignores other frames", () => {
    let run = applyFrame(EMPTY_RUN, { type: "info", totalPeers: 2 }, PEERS);
    run = applyFrame(run, { type: "result", id: "peer-0", peerName: "n1", success: true, durationMs: 20 }, PEERS);
    run = applyFrame(run, { type: "progress" }, PEERS);
    expect(isFinished(run)).toBe(false);
    run = applyFrame(run, { type: "result", id: "peer-1", peerName: "n2", success: false, durationMs: 5, error: "not a follower" }, PEERS);
    expect(run.results.map((r) => [r.id, r.name, r.success, r.error])).toEqual([
      ["peer-1", "n2", false, "not a follower"],
      ["peer-0", "n1", true, undefined],
    ]);
    expect(isFinished(run)).toBe(true);
    // A second info starts afresh.
    expect(applyFrame(run, { type: "info", totalPeers: 1 }, PEERS)).toEqual({ total: 1, results: [] });
  });

  // A follower the server removed without finding a node for a new replica.
  it("says what a removal that succeeded left short", () => {
    const warning = "no other server was found for a new replica: the stream runs with 2 of its 3 replicas";
    let run = applyFrame(EMPTY_RUN, { type: "info", totalPeers: 1 }, PEERS);
    run = applyFrame(run, { type: "result", id: "peer-0", peerName: "n1", success: true, durationMs: 20, warning }, PEERS);
    expect(run.results[0]).toMatchObject({ success: true, error: undefined, warning });
    expect(completionToast(run, { title: "Follower Removal Complete", nothing: "", noun: "follower", done: "removed successfully" })).toEqual({
      title: "Follower Removal Complete",
      description: `1 follower removed successfully; ${warning}`,
      variant: "success",
    });
  });

  it("names consumer results by their consumer", () => {
    const run = applyFrame({ total: 1, results: [] }, { type: "result", consumerName: "C1", success: true, durationMs: 1 }, CONSUMERS);
    expect(run.results[0].name).toBe("C1");
  });

  const run = (total: number, outcomes: boolean[]): RunState => ({
    total,
    results: outcomes.map((success, i) => ({ id: String(i), name: String(i), success, durationMs: 0 })),
  });
  it.each([
    [run(0, []), "No consumers found to pause.", "success"],
    [run(1, [true]), "1 consumer paused successfully", "success"],
    [run(3, [true, true, false]), "2 consumers paused successfully, 1 error", "success"],
    [run(2, [false, false]), "0 consumers paused successfully, 2 errors", "destructive"],
  ])("completion toast %#", (r, description, variant) => {
    expect(completionToast(r, TEXTS)).toEqual({ title: "Bulk Pause Complete", description, variant });
  });
});

import { describe, expect, it } from "vitest";
import { applyUpdate, clearFinished, runningTabIds, runningText, statusLine, type ActivityStatusDTO } from "./model";

const act = (id: string, type: string, result?: ActivityStatusDTO["result"], tab_id?: string): ActivityStatusDTO => ({ id, type, title: id, result, tab_id });

describe("activity list", () => {
  it("drops aborted entries of a full list unless they are transfers", () => {
    const list = applyUpdate([act("old", "KV_WATCH")], {
      type: "FULL",
      activities: [act("b", "STREAM_BACKUP", "ABORT"), act("u", "OBJECT_STORE_PUT_OBJECTS", "ABORT"), act("w", "KV_WATCH")],
    });
    expect(list.map((a) => a.id)).toEqual(["u", "w"]);
    expect(applyUpdate(list, { type: "FULL", activities: null })).toEqual([]);
  });

  it("applies changes in order: new on top, known in place, aborted watches removed", () => {
    let list = [act("w", "KV_WATCH", undefined, "t1"), act("d", "OBJECT_STORE_GET_OBJECTS", undefined, "t2")];
    list = applyUpdate(list, {
      type: "DIFF",
      activities: [act("n", "SERVER_STATS_WATCH", undefined, "t3"), act("w", "KV_WATCH", "ABORT"), act("d", "OBJECT_STORE_GET_OBJECTS", "ABORT"), act("x", "KV_WATCH", "ABORT")],
    });
    expect(list.map((a) => [a.id, a.result])).toEqual([
      ["n", undefined],
      ["d", "ABORT"],
    ]);
    expect(statusLine(list[1])).toBe("Aborted");
    expect([...runningTabIds(list)]).toEqual(["t3"]);
  });

  it("clears only finished entries and counts the running ones", () => {
    const list = clearFinished([act("a", "KV_WATCH", "SUCCESS"), act("b", "KV_WATCH"), act("c", "STREAM_BACKUP", "FAIL")]);
    expect(list.map((a) => a.id)).toEqual(["b"]);
    expect(runningText(list.length)).toBe("1 running activity");
    expect(runningText(2)).toBe("2 running activities");
  });
});

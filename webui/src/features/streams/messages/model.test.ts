import { describe, expect, it } from "vitest";
import type { MsgDTO } from "../types";
import {
  activeFilters,
  filterError,
  historyFilters,
  liveMessagesQuery,
  mergeLiveMessages,
  messageTabLabel,
  parseSequences,
  requestedSequences,
  sequenceError,
  sequencesOfParam,
  stepSequences,
  withFilter,
} from "./model";

const msg = (sequence: number): MsgDTO => ({ sequence, subject: "a", created: "", data_len: 0 });
const seqs = (list: MsgDTO[]) => list.map((m) => m.sequence);

describe("mergeLiveMessages", () => {
  it("puts new messages in front in frame order and adds a sequence once", () => {
    const list = [msg(3), msg(2)];
    expect(seqs(mergeLiveMessages(list, [msg(5), msg(4), msg(3)]))).toEqual([5, 4, 3, 2]);
    const twice = mergeLiveMessages(mergeLiveMessages(list, [msg(4)]), [msg(4)]);
    expect(seqs(twice)).toEqual([4, 3, 2]);
  });

  it("drops sequences of 0 and keeps at most 50 entries", () => {
    const list = Array.from({ length: 50 }, (_, i) => msg(50 - i));
    const merged = mergeLiveMessages(list, [msg(0), msg(52), msg(51)]);
    expect(merged).toHaveLength(50);
    expect(seqs(merged).slice(0, 3)).toEqual([52, 51, 50]);
  });
});

describe("liveMessagesQuery", () => {
  it.each([
    { name: "an empty stream", page: [], last: 0, want: { fetchedMessages: 0, latestSeq: -1 } },
    { name: "a page close to the end", page: [msg(120), msg(119)], last: 150, want: { fetchedMessages: 2, latestSeq: 120 } },
    { name: "a page far behind the end", page: [msg(120)], last: 500, want: { fetchedMessages: 1, latestSeq: 500 } },
  ])("$name", ({ page, last, want }) => {
    expect(liveMessagesQuery(page, last)).toEqual({ subject: "", ...want });
  });
});

describe("filters", () => {
  it("adds, replaces and removes filters, dropping the details when none is left", () => {
    let params = withFilter({ filterToAdd: "subject" }, "subject", "a.1", []);
    expect(params).toEqual({ activeFilterDetails: { type: "nonSavedFilters", filters: { subject: "a.1" } } });
    params = withFilter(params, "sequence", "7", []);
    expect(historyFilters(activeFilters(params, []))).toEqual({ startSequence: "7", filterSubject: "a.1", startTime: undefined });
    params = withFilter(withFilter(params, "subject", "", []), "sequence", undefined, []);
    expect(params).toEqual({});
  });

  it("sends a start sequence above 2^53 as the digits typed", () => {
    expect(historyFilters({ sequence: "9007199254740993" }).startSequence).toBe("9007199254740993");
  });

  it.each([
    ["subject", "", "Subject is required"],
    ["subject", "a b", "Subject must not contain spaces"],
    ["subject", "a.>", undefined],
    ["sequence", "", "Sequence is required"],
    ["sequence", "1x", "Sequence must be a number"],
    ["sequence", "12", undefined],
    ["sequence", "99999999999999999999", "Sequence must be at most 18446744073709551615"],
    ["sequence", "18446744073709551615", undefined],
    ["date", "", "Date is required"],
    ["date", "2026-12-14T10:00:00.000Z", undefined],
  ] as const)("%s %j → %s", (id, value, want) => {
    expect(filterError(id, value)).toBe(want);
  });
});

describe("message tab", () => {
  it.each([
    ["7", undefined],
    ["007", undefined],
    ["18446744073709551615", undefined],
    ["9007199254740993", undefined],
    ["", "Sequence is required"],
    ["abc", "Sequence must be a number"],
    ["1.5", "Sequence must be a number"],
    ["1e3", "Sequence must be a number"],
    ["-1", "Sequence must be at least 1"],
    ["0", "Sequence must be at least 1"],
    ["18446744073709551616", "Sequence must be at most 18446744073709551615"],
    ["99999999999999999999", "Sequence must be at most 18446744073709551615"],
  ])("an entry %j is refused with %j", (entry, error) => {
    expect(sequenceError(entry)).toBe(error);
  });

  it("keeps the sequences as typed and says which entries it refused", () => {
    expect(parseSequences(" 3 abc 0 99999999999999999999 9007199254740993 -1 7 ")).toEqual({
      sequences: ["3", "9007199254740993", "7"],
      refused: [
        { text: "abc", error: "Sequence must be a number" },
        { text: "0", error: "Sequence must be at least 1" },
        { text: "99999999999999999999", error: "Sequence must be at most 18446744073709551615" },
        { text: "-1", error: "Sequence must be at least 1" },
      ],
    });
    expect(parseSequences("   ")).toEqual({ sequences: [], refused: [] });
    expect(requestedSequences(["1", "2", "3", "4", "5", "6", "7"])).toEqual(["1", "2", "3", "4", "5"]);
  });

  it("reads the sequences of a tab's params, numbers of earlier tabs included", () => {
    expect(sequencesOfParam(["9007199254740993", 12, "x"])).toEqual(["9007199254740993", "12"]);
    expect(sequencesOfParam(undefined)).toEqual([]);
  });

  it("steps sequences without going below 1 or beyond the last sequence", () => {
    expect(stepSequences(["1", "5"], -1)).toEqual(["1", "4"]);
    expect(stepSequences(["1", "5"], 1)).toEqual(["2", "6"]);
    expect(stepSequences(["9007199254740993"], 1)).toEqual(["9007199254740994"]);
    expect(stepSequences(["18446744073709551615"], 1)).toEqual(["18446744073709551615"]);
  });

  it("labels the tab by sequences as typed, subjects or as Messages", () => {
    expect(messageTabLabel("S", "sequence", ["4", "99999999999999999999"], [])).toBe("4,99999999999999999999 -> S");
    expect(messageTabLabel("S", "subject", [], ["a.1"])).toBe("a.1 -> S");
    expect(messageTabLabel("S", "sequence", [], [])).toBe("Messages -> S");
  });
});

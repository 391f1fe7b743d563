// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useConfirmOnCurrent, type Found } from "./useConfirmOnCurrent";

// A record as reads find it one after the other: a value, or a failure.
type Read = { description: string } | Error;

// The comparison the hook builds: what it was built on.
interface Built {
  on: Found<{ description: string }>;
}

// A confirmation over a record whose reads answer `reads` in turn; its
// comparisons say what they were built on, and what Confirm sends is recorded.
function confirmationOver(reads: Read[]) {
  const left = [...reads];
  const read = vi.fn(async () => {
    const next = left.shift();
    if (next === undefined) throw new Error("no read left in the test");
    if (next instanceof Error) throw next;
    return next;
  });
  const sent: Built[] = [];
  const compare = vi.fn(async (on: Found<{ description: string }>) => ({ on }));
  const hook = renderHook(() => useConfirmOnCurrent<{ description: string }, Built>({ read, compare, send: (c) => void sent.push(c) }));
  return { hook, read, compare, sent };
}

// What a comparison was built on: the record's description, or "failure".
const basisOf = (built: Built) => ("record" in built.on ? built.on.record.description : "failure");
const shownOn = (c: { comparison?: Built }) => c.comparison && basisOf(c.comparison);

const ready = async (hook: ReturnType<typeof confirmationOver>["hook"]) => waitFor(() => expect(hook.result.current.ready).toBe(true));

describe("a confirmation that reads the record again at Confirm", () => {
  afterEach(cleanup);

  it.each<[string, Read[], { sent: (string | undefined)[]; shows: string; recheck: unknown }]>([
    ["sends the comparison shown when the record is as it was read", [{ description: "a" }, { description: "a" }], { sent: ["a"], shows: "a", recheck: undefined }],
    [
      "sends nothing and shows the comparison built on the new read when the record changed",
      [{ description: "a" }, { description: "b" }],
      { sent: [], shows: "b", recheck: { changed: true } },
    ],
    [
      "sends nothing and keeps the comparison when the record can no longer be read",
      [{ description: "a" }, new Error("gone")],
      { sent: [], shows: "a", recheck: { changed: false, failure: new Error("gone") } },
    ],
    [
      "shows the comparison built on the record once it can be read",
      [new Error("not yet"), { description: "a" }],
      { sent: [], shows: "a", recheck: { changed: true } },
    ],
    ["sends what it showed when the record could be read neither time", [new Error("no"), new Error("still no")], { sent: ["failure"], shows: "failure", recheck: undefined }],
  ])("%s", async (_, reads, expected) => {
    const { hook, read, sent } = confirmationOver(reads);
    await ready(hook);
    await act(() => hook.result.current.confirm());
    expect(read).toHaveBeenCalledTimes(2);
    expect(sent.map(basisOf)).toEqual(expected.sent);
    expect(shownOn(hook.result.current)).toBe(expected.shows);
    expect(hook.result.current.recheck).toEqual(expected.recheck);
    expect(hook.result.current).toMatchObject({ ready: true, checking: false });
  });

  it("sends the new comparison once it is confirmed again on a record that stayed", async () => {
    const { hook, compare, sent } = confirmationOver([{ description: "a" }, { description: "b" }, { description: "b" }]);
    await ready(hook);
    await act(() => hook.result.current.confirm());
    await act(() => hook.result.current.confirm());
    expect(compare).toHaveBeenCalledTimes(2);
    expect(sent.map(basisOf)).toEqual(["b"]);
  });

  it("asks again as often as the record changes", async () => {
    const { hook, sent } = confirmationOver([{ description: "a" }, { description: "b" }, { description: "c" }, { description: "c" }]);
    await ready(hook);
    await act(() => hook.result.current.confirm());
    await act(() => hook.result.current.confirm());
    expect(sent).toEqual([]);
    expect(shownOn(hook.result.current)).toBe("c");
    await act(() => hook.result.current.confirm());
    expect(sent.map(basisOf)).toEqual(["c"]);
  });

  it("reads and sends once for two clicks at once", async () => {
    const { hook, read, sent } = confirmationOver([{ description: "a" }, { description: "a" }, { description: "a" }]);
    await ready(hook);
    await act(() => Promise.all([hook.result.current.confirm(), hook.result.current.confirm()]));
    expect(read).toHaveBeenCalledTimes(2);
    expect(sent.map(basisOf)).toEqual(["a"]);
  });

  it("does nothing on Confirm before its comparison is whole, and shows the part handed over meanwhile", async () => {
    let finish = (_: Built) => undefined as void;
    const read = vi.fn(async () => ({ description: "a" }));
    const send = vi.fn();
    const hook = renderHook(() =>
      useConfirmOnCurrent<{ description: string }, Built | { part: true }>({
        read,
        compare: (_, show) => {
          show({ part: true });
          return new Promise((resolve) => (finish = resolve));
        },
        send,
      }),
    );
    await waitFor(() => expect(hook.result.current.comparison).toEqual({ part: true }));
    expect(hook.result.current.ready).toBe(false);
    await act(() => hook.result.current.confirm());
    expect([read.mock.calls.length, send.mock.calls.length]).toEqual([1, 0]);
    await act(async () => finish({ on: { record: { description: "a" } } }));
    expect(hook.result.current.ready).toBe(true);
  });

  it("sends nothing when the dialog closed while the record was read again", async () => {
    let answer = (_: { description: string }) => undefined as void;
    const read = vi.fn().mockResolvedValueOnce({ description: "a" }).mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const send = vi.fn();
    const hook = renderHook(() => useConfirmOnCurrent<{ description: string }, Built>({ read, compare: async (on) => ({ on }), send }));
    await ready(hook);
    let confirmed: Promise<void> = Promise.resolve();
    act(() => {
      confirmed = hook.result.current.confirm();
    });
    expect(hook.result.current.checking).toBe(true);
    hook.unmount();
    answer({ description: "a" });
    await confirmed;
    expect(send).not.toHaveBeenCalled();
  });
});
